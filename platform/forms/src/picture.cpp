#include "forms/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>

#include "automation/runtime_error.h"
#include "picture_decoder.h"
#include "picture_worker.h"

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
// Any thread.
class DecodedPictures {
public:
    std::optional<QImage> find(const FileIdentity& id)
    {
        const std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == id) {
                entries_.splice(entries_.begin(), entries_, it);
                return entries_.front().second;
            }
        return std::nullopt;
    }
    void add(const FileIdentity& id, const QImage& picture)
    {
        const std::lock_guard lock(mutex_);
        entries_.emplace_front(id, picture);
        if (entries_.size() > kKept) entries_.pop_back();
    }

private:
    static constexpr std::size_t kKept = 8;
    std::mutex mutex_;
    std::list<std::pair<FileIdentity, QImage>> entries_;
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

QImage loadPicture(const std::string& file, const PictureLimits& limits)
{
    // The name is used as raw bytes, so that a name that is no UTF-8 still opens; a relative
    // one is opened in the working directory as it is, which still answers (53) when that
    // folder was removed. Opened without waiting: a FIFO would hold the thread until a writer
    // came, a device would never end.
    const Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (in.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw RuntimeError(err::FileNotFound);
        throw RuntimeError(err::PathFileAccessError);
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw RuntimeError(err::PathFileAccessError);
    const std::string name = std::filesystem::path(file).filename().string();
    if (st.st_size > limits.maxFileBytes) throw detail::tooLargePicture(name);
    const FileIdentity identity(st);
    if (const std::optional<QImage> decoded = decodedPictures().find(identity)) {
        // Decoded under other limits: these may not take it.
        if (decoded->width() > limits.maxPixels.width() || decoded->height() > limits.maxPixels.height())
            throw detail::tooLargePicture(name);
        return *decoded;
    }
    const QImage picture = detail::decodePicture(readAll(in.fd, st.st_size), limits, name);
    decodedPictures().add(identity, picture);
    return picture;
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {}

// The worker goes first, while the box it delivers to is whole.
PictureBox::~PictureBox() { worker_.reset(); }

void PictureBox::loadPicture(const std::string& file, const PictureLimits& limits, const QPixmap& fallback)
{
    if (!worker_)
        worker_ =
            std::make_unique<PictureWorker>([this](std::uint64_t id, const QImage& image) { receive(id, image); });
    // The first request of this turn: earlier turns' pictures not given yet are given no more.
    const bool first = !turnOpen_;
    if (first) {
        turnOpen_ = true;
        asked_.clear();
        QMetaObject::invokeMethod(
            this, [this] { turnOpen_ = false; }, Qt::QueuedConnection);
    }
    asked_.push_back({worker_->ask(file, limits, first), fallback});
}

void PictureBox::receive(std::uint64_t id, const QImage& image)
{
    // Pictures come in the order asked; one whose request was dropped finds none.
    if (asked_.empty() || asked_.front().id != id) return;
    const QPixmap fallback = std::move(asked_.front().fallback);
    asked_.pop_front();
    setPicture(image.isNull() ? fallback : pixmapOf(image));
}

QPixmap PictureBox::pixmapOf(const QImage& image)
{
    for (const auto& [key, pixmap] : made_)
        if (key == image.cacheKey()) return pixmap;
    made_.emplace_front(image.cacheKey(), QPixmap::fromImage(image));
    if (made_.size() > 8) made_.pop_back();
    return made_.front().second;
}

void PictureBox::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    fitPicture();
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
    fitPicture();
}

void PictureBox::fitPicture()
{
    if (!autoSize_ || picture_.isNull()) return;
    // Only a change: a resize, even to the size the box has, makes the window work out again
    // which of its children cover others at its next paint. A box never resized is, lest it
    // take a size of its own when shown.
    const QSize wanted = picture_.deviceIndependentSize().toSize();
    if (size() != wanted || !testAttribute(Qt::WA_Resized)) resize(wanted);
}

}  // namespace forms
