#include "graph/file_writer_element.h"

#include "gst/elements.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {
namespace {

constexpr const char* kDescriptorKey = "vizora-pipe-descriptor";

void closeDescriptor(gpointer fd) { close(GPOINTER_TO_INT(fd) - 1); }

}  // namespace

ElementPtr makeFileWriter(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        ElementPtr sink = makeElement("fdsink");
        if (!sink) {
            *error = "GStreamer's descriptor writer (fdsink) is missing: install the GStreamer core elements.";
            return nullptr;
        }
        // Without waiting: fails with ENXIO when no program has the pipe open for reading.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *error = errno == ENXIO ? path + " is a named pipe that no program reads" : path + ": " + std::strerror(errno);
            return nullptr;
        }
        // The element owns the descriptor: it is closed when the element goes.
        g_object_set_data_full(G_OBJECT(sink.get()), kDescriptorKey, GINT_TO_POINTER(fd + 1), closeDescriptor);
        g_object_set(sink.get(), "fd", fd, "async", FALSE, nullptr);
        return sink;
    }
    ElementPtr sink = makeElement("filesink");
    if (!sink) {
        *error = "GStreamer's AVI multiplexer or file writer is missing: install gstreamer1.0-plugins-good.";
        return nullptr;
    }
    g_object_set(sink.get(), "location", path.c_str(), "async", FALSE, nullptr);
    return sink;
}

void closeFileWriter(GstElement* writer) {
    if (g_object_get_data(G_OBJECT(writer), kDescriptorKey)) g_object_set_data(G_OBJECT(writer), kDescriptorKey, nullptr);
}

}  // namespace media
