// Test-device scripts as untrusted input: every malformed script is refused with its line and
// reason, the extremes within the ranges are accepted, and only a bounded regular file is read.
// The window's side (a script that cannot be used, recordings of the extremes) is in
// test_device_script_window.cpp.
#include "devices/device_provider.h"
#include "devices/test/test_devices_script.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

using namespace media;

namespace {

// Builds scripts that exceed a count limit by one, or fill it exactly, without writing out the
// lines.
std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

struct Malformed {
    const char* name;
    // A std::string and not a C string, because one script contains a NUL. That row passes the
    // length 11 explicitly; without it the text would end after "camera A".
    std::string script;
    int line;            // the line the error names
    const char* reason;  // part of the reason
};

const Malformed kMalformed[] = {
    {"device without a name", "camera\n", 1, "potřebuje jméno"},
    {"device with blanks for a name", "microphone   \t \n", 1, "potřebuje jméno"},
    {"format before any device", "format YUY2 640x480 30\n", 1, "před prvním zařízením"},
    {"truncated size", "camera A\n format YUY2 640x 30\n", 2, "výška"},
    {"size without x", "camera A\n format YUY2 640by480 30\n", 2, "ŠÍŘKAxVÝŠKA"},
    {"missing frame rate", "camera A\n format YUY2 640x480\n", 2, "očekáváno"},
    {"real without its rate", "camera A\n format YUY2 640x480 30 real\n", 2, "očekáváno"},
    {"huge width", "camera A\n format YUY2 99999999999x480 30\n", 2, "mimo rozsah 16 až 4096"},
    {"negative width", "camera A\n format YUY2 -640x480 30\n", 2, "mimo rozsah"},
    {"1x1 (videotestsrc aborts)", "camera A\n format YUY2 1x1 30\n", 2, "mimo rozsah 16 až 4096"},
    {"1x9999 (videotestsrc aborts)", "camera A\n format RGB24 1x9999 30\n", 2, "mimo rozsah 16 až 4096"},
    {"16384x16384", "camera A\n format YUY2 16384x16384 30\n", 2, "šířka"},
    {"odd width of 4:2:2", "camera A\n format YUY2 17x16 30\n", 2, "sudou šířku"},
    {"odd height of 4:2:0", "camera A\n format I420 16x17 30\n", 2, "sudou výšku"},
    {"odd height of MJPG", "camera A\n format MJPG 640x479 30\n", 2, "sudou výšku"},
    {"unknown FOURCC", "camera A\n format H264 640x480 30\n", 2, "neznámý formát"},
    {"frame rate 0", "camera A\n format YUY2 640x480 0\n", 2, "mimo rozsah 1 až 120"},
    {"frame rate 0/1", "camera A\n format YUY2 640x480 0/1\n", 2, "mimo rozsah"},
    {"frame rate 1e300", "camera A\n format YUY2 640x480 1e300\n", 2, "není číslo"},
    {"frame rate 2147483647/1", "camera A\n format YUY2 640x480 2147483647/1\n", 2, "čitatel"},
    {"frame rate 121", "camera A\n format YUY2 640x480 121\n", 2, "mimo rozsah 1 až 120"},
    {"frame rate 1/2", "camera A\n format YUY2 640x480 1/2\n", 2, "mimo rozsah"},
    {"frame rate x/0", "camera A\n format YUY2 640x480 30/0\n", 2, "čitatel"},
    {"frame rate nan", "camera A\n format YUY2 640x480 nan\n", 2, "není číslo"},
    {"frame rate with a comma", "camera A\n format YUY2 640x480 29,97\n", 2, "není číslo"},
    {"real rate 1000", "camera A\n format YUY2 640x480 30 real 1000\n", 2, "mimo rozsah"},
    {"data rate beyond a recording", "camera A\n format RGB32 4096x4096 120\n", 2, "MiB/s"},
    {"a megabyte number", "camera A\n format YUY2 " + std::string(1 << 20, '7') + "x480 30\n", 2, "delší než 4096"},
    {"a long number in a short line", "camera A\n format YUY2 " + std::string(40, '9') + "x480 30\n", 2, "mimo rozsah"},
    {"random bytes", "camera A\n\x9f\xd2\xff\xfe\x80garbage\n", 2, "UTF-8"},
    {"NUL in a name", std::string("camera A\0B\n", 11), 1, "řídicí znak"},
    {"unknown statement", "camera A\n flash on\n", 2, "neznámý příkaz"},
    {"audio rate 0", "microphone M\n format 0 16 2\n", 2, "mimo rozsah 8000 až 96000"},
    {"audio rate 96001", "microphone M\n format 96001 16 2\n", 2, "mimo rozsah"},
    {"12 bits", "microphone M\n format 48000 12 2\n", 2, "8, 16, 24 nebo 32"},
    {"64 bits", "microphone M\n format 48000 64 2\n", 2, "počet bitů"},
    {"no channels", "microphone M\n format 48000 16 0\n", 2, "počet kanálů"},
    {"three channels", "microphone M\n format 48000 16 3\n", 2, "mimo rozsah 1 až 2"},
    {"tone 0", "microphone M\n tone 0\n", 2, "tón"},
    {"tone 30 kHz", "microphone M\n tone 30000\n", 2, "mimo rozsah 1 až 20000"},
    {"drift 2 %", "microphone M\n drift 20000\n", 2, "mimo rozsah -10000 až 10000"},
    {"channel 0", "tvcard T\n channel 0\n", 2, "kanál"},
    {"station 1000", "tvcard T\n stations 5 1000\n", 2, "mimo rozsah 1 až 999"},
    {"huge station", "tvcard T\n stations 99999999999999999999\n", 2, "mimo rozsah"},
    {"vanish-after -1", "camera A\n vanish-after -1\n", 2, "mimo rozsah"},
    {"fail-after a year", "camera A\n fail-after 31536000\n", 2, "mimo rozsah 0 až 86400"},
    {"unknown pattern", "camera A\n pattern fireworks\n", 2, "neznámý obrazec"},
    {"a pin twice", "camera A\n pins capture capture\n", 2, "dvakrát"},
    {"too long a name", "camera " + std::string(1025, 'n') + "\n", 1, "delší než 1024"},
    {"33 devices", repeated("camera C\n", 33), 33, "nejvýše 32 zařízení"},
    {"65 formats", "camera A\n" + repeated(" format YUY2 320x240 30\n", 65), 66, "nejvýše 64 formátů"},
    {"33 input lines", "microphone M\n" + repeated(" line L\n", 33), 34, "nejvýše 32 vstupních linek"},
    {"257 stations", "tvcard T\n stations" + repeated(" 7", 257) + "\n", 2, "nejvýše 256 stanic"},
    {"33 compressors", repeated("video-compressor jpegenc J\n", 33), 33, "nejvýše 32 kodeků"},
};

}  // namespace

TEST(TestDeviceScript, malformedScripts_areRefusedWithTheirLineAndReason) {
    for (const auto& c : kMalformed) {
        SCOPED_TRACE(c.name);
        // A new script and error for each row keep one refusal from influencing the next.
        TestScript script;
        std::string error;
        EXPECT_FALSE(parseTestScript(c.script, &script, &error));
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: the message must open with the line number, as in "řádek 2: ".
        EXPECT_EQ(error.rfind("řádek " + std::to_string(c.line) + ": ", 0), 0u) << error.substr(0, 200);
        // The message is cut to 200 characters in the failure output, so that an overlong one does
        // not flood the log.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error.substr(0, 200);
        // This matters most for the row whose width has 1048576 digits: the error must describe
        // the number without repeating it.
        EXPECT_LT(error.size(), 300u);  // a runaway token is not echoed whole
    }
}

TEST(TestDeviceScript, extremesWithinTheRanges_areAccepted) {
    // The counts are chosen to land exactly on the limits. The first camera has five written
    // formats plus 59 repeated ones, which makes 64; the camera, the microphone, the TV card and
    // 29 more cameras make 32 devices. The 4096x4096 picture is paired with one frame per second,
    // so its 64 MiB per second stay within the data-rate limit. Adding a device or a format to the
    // first camera here would turn the script into a refused one.
    const std::string accepted = "camera " + std::string(1024, 'n') +
                                 "\n"
                                 " format Y800 16x16 1\n"
                                 " format RGB24 17x4096 30000/1001\n"
                                 " format RGB32 4096x4096 1\n"
                                 " format YUY2 4096x16 120\n"
                                 " format I420 640x480 29.97 real 120\n"
                                 " pattern pinwheel\n"
                                 " fail-after 86400\n" +
                                 repeated(" format UYVY 320x240 30\n", 59) +
                                 "microphone M\n"
                                 " format 8000 8 1\n"
                                 " format 96000 32 2\n"
                                 " tone 20000\n"
                                 " drift -10000\n" +
                                 repeated(" line L\n", 32) +
                                 "tvcard T\n"
                                 " stations 1 999\n"
                                 " channel 999\n" +
                                 repeated("camera C\n", 29);
    TestScript script;
    std::string error;
    // Fatal, because the checks below index into the parsed devices and formats. The size
    // assertions that follow guard the indexes in the same way.
    ASSERT_TRUE(parseTestScript(accepted, &script, &error)) << error;
    ASSERT_EQ(script.devices.size(), 32u);
    const auto& formats = script.devices[0].videoFormats;
    ASSERT_EQ(formats.size(), 64u);
    EXPECT_EQ(formats[1].fpsNum, 30000);
    EXPECT_EQ(formats[1].fpsDen, 1001);
    // 29.97 is compared by cross-multiplication, so the parser may store 2997/100 or another equal
    // fraction; 30000/1001 is a slightly different rate and would fail.
    EXPECT_EQ(formats[4].fpsNum * 100, formats[4].fpsDen * 2997);
    // The nominal rate and the one after "real" are stored separately: this format announces 29.97
    // and carries 120 as its real rate.
    EXPECT_EQ(formats[4].realNum, 120);
    EXPECT_EQ(script.devices[1].audioFormats[1].channels, 2);
    EXPECT_EQ(script.devices[2].channel, 999);
}

TEST(TestDeviceScript, onlyABoundedRegularFileIsRead) {
    const std::string dir = testsupport::tempDir();
    const std::string fifo = dir + "/fifo";
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big.txt";
    // The comment line alone has 1048576 characters, so with the camera line and the line break
    // the file is 10 bytes over 1024 KiB. Its content would otherwise be a valid script, leaving
    // size as the reason for refusal. The temporary stream closes at the end of the statement, so
    // the data is on disk before the file is read.
    std::ofstream(big) << "camera A\n" << std::string(1024 * 1024, '#') << "\n";
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "není to obyčejný soubor"},        {"/dev/zero", "není to obyčejný soubor"},
        {dir, "je to složka"},                     {dir + "/missing.txt", "nelze otevřít"},
        {big, "větší než 1024 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The steady clock is unaffected by changes to the system time, so the measured duration
        // is real elapsed time.
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_FALSE(makeTestDeviceProvider(c.path, &error));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // a FIFO never blocks
        // For a file that cannot be read the message opens with its path, where an error in the
        // script's text opens with a line number.
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
