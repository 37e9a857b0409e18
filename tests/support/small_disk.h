// A small disk of the test's own: a tmpfs of a given size (root only), detached at the end.
#pragma once

#include <QDir>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk(const QString& where, const char* size) : path_(where) {
        QDir().mkpath(path_);
        mounted_ = geteuid() == 0 && mount("tmpfs", path_.toUtf8().constData(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(path_.toUtf8().constData(), MNT_DETACH);  // even while a file there is open
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    QString file(const char* name) const { return path_ + "/" + name; }

private:
    QString path_;
    bool mounted_ = false;
};

}  // namespace testsupport
