#include "forms/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <list>

#include <QBuffer>
#include <QImageReader>

#include "automation/runtime_error.h"

namespace forms {

using automation::RuntimeError;
namespace err = automation::err;

namespace {

// What tells one state of a file from another without reading it.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;

    explicit FileIdentity(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim)
    {
    }
    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The pictures decoded last, newest first. A handful: a program shows a few pictures from files
// (the speaker's five frames), and each is kept decoded once, however often it is shown.
class DecodedPictures {
public:
    const QPixmap* find(const FileIdentity& id)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == id) {
                entries_.splice(entries_.begin(), entries_, it);
                return &entries_.front().second;
            }
        return nullptr;
    }
    void add(const FileIdentity& id, const QPixmap& picture)
    {
        entries_.emplace_front(id, picture);
        if (entries_.size() > kKept) entries_.pop_back();
    }

private:
    static constexpr std::size_t kKept = 8;
    std::list<std::pair<FileIdentity, QPixmap>> entries_;
};

DecodedPictures& decodedPictures()
{
    static DecodedPictures pictures;
    return pictures;
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool fits(QSize size, const PictureLimits& limits)
{
    return size.width() <= limits.maxPixels.width() && size.height() <= limits.maxPixels.height();
}

QByteArray readAll(int fd, qint64 size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.data() + done, static_cast<std::size_t>(size - done), done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw RuntimeError(err::DeviceIoError);
        if (got == 0) break;  // shrank while read: decode what there is
        done += got;
    }
    bytes.truncate(static_cast<qsizetype>(done));
    return bytes;
}

}  // namespace

QPixmap loadPicture(const std::string& file, const PictureLimits& limits)
{
    // The name is used as raw bytes, so that a name that is no UTF-8 still opens. Opened without
    // waiting: a FIFO would hold the window until a writer came, a device would never end.
    const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(file));
    const Descriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (in.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw RuntimeError(err::FileNotFound);
        throw RuntimeError(err::PathFileAccessError);
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw RuntimeError(err::PathFileAccessError);
    const auto tooLarge = [&] {
        return RuntimeError(err::InvalidPicture, automation::standardDescription(err::InvalidPicture) + ": " +
                                                     path.filename().string() + " is too large");
    };
    if (st.st_size > limits.maxFileBytes) throw tooLarge();
    const FileIdentity identity(st);
    if (const QPixmap* decoded = decodedPictures().find(identity)) {
        if (!fits(decoded->size(), limits)) throw tooLarge();
        return *decoded;
    }

    QByteArray bytes = readAll(in.fd, st.st_size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The header's size, before the pixels are decoded: a small file may claim a huge picture.
    const QSize claimed = reader.size();
    if (claimed.isValid() && !fits(claimed, limits)) throw tooLarge();
    const QImage image = reader.read();
    if (image.isNull() || !fits(image.size(), limits)) throw RuntimeError(err::InvalidPicture);
    const QPixmap picture = QPixmap::fromImage(image);
    decodedPictures().add(identity, picture);
    return picture;
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {}

void PictureBox::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    if (autoSize_ && !picture_.isNull()) resize(picture_.deviceIndependentSize().toSize());
    emit pictureSet(picture_);
    // Shown once control is back in the event loop, and only if it differs from what is shown:
    // an event that gives several pictures in turn draws the last, and one that gives the
    // picture already shown draws nothing.
    if (showPending_) return;
    showPending_ = true;
    QMetaObject::invokeMethod(this, &PictureBox::showPicture, Qt::QueuedConnection);
}

void PictureBox::showPicture()
{
    showPending_ = false;
    if (picture_.cacheKey() == shownKey_) return;
    shownKey_ = picture_.cacheKey();
    setPixmap(picture_);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    // A paint forced before the event loop came round (a grab) shows the picture given last.
    if (showPending_) showPicture();
    QLabel::paintEvent(event);
}

void PictureBox::setAutoSize(bool on)
{
    autoSize_ = on;
    if (autoSize_ && !picture_.isNull()) resize(picture_.deviceIndependentSize().toSize());
}

}  // namespace forms
