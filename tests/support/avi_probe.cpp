#include "avi_probe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace testsupport {

const ProbedStream* ProbedFile::stream(const std::string& type) const {
    for (const auto& s : streams)
        if (s.type == type) return &s;
    return nullptr;
}

namespace {

double fraction(const QString& text) {
    const auto parts = text.split('/');
    if (parts.size() == 2 && parts[1].toDouble() != 0) return parts[0].toDouble() / parts[1].toDouble();
    return text.toDouble();
}

// Looks for the index chunks a complete AVI ends with.
bool findIndex(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    return data.contains("idx1") || data.contains("indx");
}

}  // namespace

ProbedFile probeAvi(const std::string& path) {
    ProbedFile out;
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                        QString::fromStdString(path)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        out.error = p.readAllStandardError().toStdString();
        return out;
    }
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    out.ok = root["format"].toObject()["format_name"].toString() == "avi";
    for (const auto& v : root["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        ProbedStream ps;
        ps.type = s["codec_type"].toString().toStdString();
        ps.codec = s["codec_name"].toString().toStdString();
        ps.pixelFormat = s["pix_fmt"].toString().toStdString();
        ps.width = s["width"].toInt();
        ps.height = s["height"].toInt();
        ps.frameRate = fraction(s["r_frame_rate"].toString());
        ps.frames = s["nb_read_frames"].toString().toLong();
        ps.duration = s["duration"].toString().toDouble();
        ps.sampleRate = s["sample_rate"].toString().toInt();
        ps.channels = s["channels"].toInt();
        ps.bitRate = s["bit_rate"].toString().toLong();
        // An AVI's PCM stream has no duration of its own: its length is its sample count.
        if (ps.duration == 0 && ps.type == "audio" && ps.sampleRate > 0)
            ps.duration = s["nb_frames"].toString().toDouble() / ps.sampleRate;
        out.streams.push_back(ps);
    }
    out.hasIndex = findIndex(path);
    return out;
}

SoundSilence silenceIn(const std::string& path, const ProbedStream& sound) {
    SoundSilence out;
    if (sound.sampleRate <= 0 || sound.channels <= 0) return out;
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return out;
    const QByteArray pcm = p.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / qsizetype(sizeof(qint16)) / sound.channels;
    const double msPerFrame = 1000.0 / sound.sampleRate;
    qsizetype runStart = 0;
    bool heard = false;
    auto endRun = [&](qsizetype at) {
        const double ms = double(at - runStart) * msPerFrame;
        if (!heard) {
            out.leadingMs = ms;
            return;
        }
        if (ms < 1.0) return;
        out.silentMs += ms;
        if (ms > out.longestMs) {
            out.longestMs = ms;
            out.longestAtMs = double(runStart) * msPerFrame;
        }
    };
    for (qsizetype f = 0; f < frames; ++f) {
        bool silent = true;
        for (int c = 0; c < sound.channels && silent; ++c) silent = samples[f * sound.channels + c] == 0;
        if (silent) continue;
        if (f > runStart) endRun(f);
        heard = true;
        runStart = f + 1;
    }
    if (frames > runStart) endRun(frames);
    out.ok = frames > 0;
    return out;
}

void expectFramesOfAbout(long frames, double seconds) {
    EXPECT_GT(frames, long(seconds * 30 * 0.5));
    EXPECT_LT(frames, long(seconds * 30 * 1.25));
}

}  // namespace testsupport
