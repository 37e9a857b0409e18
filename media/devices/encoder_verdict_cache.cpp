#include "devices/encoder_verdict_cache.h"

#include "gst/file_descriptor.h"
#include "gst/ptr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {
namespace {

// Changes whenever the test recording or what it sets on an encoder changes, so that verdicts
// reached by another test are not trusted.
constexpr char kHeader[] = "vizora encoder verdicts 1";
// Far more than any machine's encoders need: a bigger file is not one this program wrote.
constexpr off_t kMaxFileSize = 256 * 1024;

// Tabs and line ends separate the file's fields and lines: a value holding one cannot be stored.
bool storable(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

// The cache's folder is trusted only as this user's own real folder that nobody else may write:
// through a link, or in a folder others can change, the file could be another's to read or
// to have written through.
bool folderIsOurs(const std::string& path) {
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    struct stat st {};
    return lstat(dir.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022);
}

std::string gstreamerVersion() {
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    std::ostringstream out;
    out << major << '.' << minor << '.' << micro << '.' << nano;
    return out.str();
}

}  // namespace

std::string encoderVerdictKey(GstElementFactory* factory, bool video) {
    GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
    if (!plugin) return {};
    auto owned = GstPtr<GstPlugin>::adopt(plugin);
    const char* file = gst_plugin_get_filename(plugin);
    const char* version = gst_plugin_get_version(plugin);
    struct stat st {};
    if (!file || !version || stat(file, &st) != 0) return {};
    std::ostringstream key;
    key << gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) << '\t' << (video ? "video" : "audio") << '\t'
        << file << '\t' << version << '\t' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << '\t' << st.st_size
        << '\t' << gstreamerVersion();
    std::string s = key.str();
    // The key's own fields are tab-separated: a name or path with a tab or line end is refused.
    for (const char* part : {file, version})
        if (!storable(part)) return {};
    return s;
}

EncoderVerdicts loadEncoderVerdicts(const std::string& path) {
    if (!folderIsOurs(path)) return {};
    // Not through a link, only a regular file of this user that nobody else may write. Opened
    // without waiting: a named pipe at the path would otherwise hold up the start for good.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return {};
    const int fd = file.get();
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022) &&
        st.st_size <= kMaxFileSize) {
        text.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        text.resize(got);
    }

    // Every line of a complete file ends with a line end: anything else was cut off.
    if (text.empty() || text.back() != '\n') return {};
    EncoderVerdicts out;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return {};
    while (std::getline(in, line)) {
        // "<0|1>\t<key>", the key having exactly seven tab-separated fields.
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != '\t') return {};
        std::string key = line.substr(2);
        if (std::count(key.begin(), key.end(), '\t') != 6 || key.find_first_of("\r\0", 0, 2) != std::string::npos)
            return {};
        out[key] = line[0] == '1';
    }
    if (!in.eof()) return {};
    return out;
}

bool saveEncoderVerdicts(const std::string& path, const EncoderVerdicts& verdicts) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [key, passed] : verdicts) {
        if (key.empty() || key.find_first_of("\r\n") != std::string::npos) continue;
        text += (passed ? "1\t" : "0\t") + key + "\n";
    }
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(dir.get(), 0700) != 0 || !folderIsOurs(path)) return false;
    // A temporary file beside it, then renamed over it: a reader sees the old file or the new.
    GError* error = nullptr;
    gboolean ok = g_file_set_contents_full(path.c_str(), text.data(), gssize(text.size()),
                                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
    GErrorPtr owned(error);
    return ok;
}

std::string defaultEncoderVerdictPath() {
    // Read here rather than through g_get_user_cache_dir(), which keeps the first answer for
    // the whole process.
    const char* xdg = g_getenv("XDG_CACHE_HOME");
    GCharPtr base(xdg && g_path_is_absolute(xdg) ? g_strdup(xdg) : g_build_filename(g_get_home_dir(), ".cache", nullptr));
    GCharPtr path(g_build_filename(base.get(), "vizora", "encoder-verdicts", nullptr));
    return path.get();
}

void forgetEncoderVerdicts(const std::string& path) {
    if (folderIsOurs(path)) unlink(path.c_str());  // never in a folder the cache does not use
}

}  // namespace media
