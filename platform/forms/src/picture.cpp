#include "forms/picture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QBuffer>
#include <QImageReader>

#include "automation/runtime_error.h"

namespace forms {

using automation::RuntimeError;
namespace err = automation::err;

QPixmap loadPicture(const std::string& file)
{
    // The name is used as raw bytes, so that a name that is no UTF-8 still opens.
    const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(file));
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) throw RuntimeError(err::FileNotFound);
    if (ec || std::filesystem::is_directory(status)) throw RuntimeError(err::PathFileAccessError);

    std::ifstream in(path, std::ios::binary);
    if (!in) throw RuntimeError(err::PathFileAccessError);
    QByteArray bytes;
    {
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) throw RuntimeError(err::DeviceIoError);
        bytes = QByteArray(content.data(), static_cast<qsizetype>(content.size()));
    }

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) throw RuntimeError(err::InvalidPicture);
    return QPixmap::fromImage(image);
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {}

void PictureBox::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    setPixmap(picture_);
    if (autoSize_ && !picture_.isNull()) resize(picture_.deviceIndependentSize().toSize());
    emit pictureSet(picture_);
}

void PictureBox::setAutoSize(bool on)
{
    autoSize_ = on;
    if (autoSize_ && !picture_.isNull()) resize(picture_.deviceIndependentSize().toSize());
}

}  // namespace forms
