#include "ImageManager.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <map>
#include <optional>

#include "UiThread.h"
#include "base/ReadFile.h"
#include "runtime/ImageNames.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.common.utility.ImageManager")

struct Entry {
    bool placeholder = false;
    QPixmap plain;
    std::optional<QPixmap> keyed;  // white see-through, made on the first request with the flag
    QImage source;
    bool paletted = false;  // the file keeps its colours in a palette (GIF, indexed BMP)
};

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> map;
    return map;
}

QString absolutePath(const std::string& filePath) {
    return QString::fromStdString(Installation::resolve(filePath).string());
}

// The bytes of a picture file: a plain file, never through a link and within the bound, so a pipe, a
// device or a huge file in its place cannot hang the desktop or fill its memory. Empty, with the
// reason logged, when it cannot be read.
QByteArray pictureBytes(const QString& file) {
    std::string bytes, reason;
    if (!vntr::base::readRegularFile(file.toStdString(), ImageManager::MAX_FILE_SIZE, bytes, reason)) {
        LOG().error("The picture " + file.toStdString() + " cannot be read: " + reason);
        return {};
    }
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The file's extension: the format tried first, as when Qt reads the file by name.
QByteArray formatHint(const QString& file) { return QFileInfo(file).suffix().toLower().toLatin1(); }

}  // namespace

const ImageManager ImageManager::LOGO("vantrel-logo.jpg");
const ImageManager ImageManager::ICON("vantrel-icon.ico");
const ImageManager ImageManager::AUDIO_CATEGORY("audio-category.jpg");
const ImageManager ImageManager::COMMUNICATIONS_CATEGORY("communications-category.jpg");
const ImageManager ImageManager::OTHER_CATEGORY("other-category.jpg");
const ImageManager ImageManager::STORAGE_CATEGORY("storage-category.jpg");
const ImageManager ImageManager::SYSTEM_CATEGORY("system-category.jpg");
const ImageManager ImageManager::VIDEO_CATEGORY("video-category.jpg");
const ImageManager ImageManager::SPLASH_IMAGE("Splash.bmp");
const ImageManager ImageManager::RUNNING_IMAGE("refresh-small.jpg");
const ImageManager ImageManager::PASSED_IMAGE("pass-small.jpg");
const ImageManager ImageManager::PASSED_GIF_IMAGE("pass-small.gif");
const ImageManager ImageManager::NA_IMAGE("na-small.jpg");
const ImageManager ImageManager::NA_GIF_IMAGE("na-small.gif");
const ImageManager ImageManager::NA_IMAGE_ROUND("na-2-small.jpg");
const ImageManager ImageManager::UNKNOWN_IMAGE("widget.jpg");
const ImageManager ImageManager::BACK_IMAGE("back.jpg");
const ImageManager ImageManager::FAILED_IMAGE("error-1-small.jpg");
const ImageManager ImageManager::FAILED_GIF_IMAGE("error-2-small.gif");
const ImageManager ImageManager::PRINT_IMAGE("printer.jpg");
const ImageManager ImageManager::SAVE_IMAGE("save.jpg");
const ImageManager ImageManager::INFO_IMAGE("info.gif");
const ImageManager ImageManager::WARNING_IMAGE("warning.jpg");
const ImageManager ImageManager::WARNING_IMAGE_ROUND("warning-3-small.jpg");
const ImageManager ImageManager::RESULT_WARNING("warning-2-small.jpg");
const ImageManager ImageManager::LOG_IMAGE("log.jpg");

const std::vector<const ImageManager*>& ImageManager::values() {
    static const std::vector<const ImageManager*> all{
        &LOGO, &ICON, &AUDIO_CATEGORY, &COMMUNICATIONS_CATEGORY, &OTHER_CATEGORY, &STORAGE_CATEGORY, &SYSTEM_CATEGORY,
        &VIDEO_CATEGORY, &SPLASH_IMAGE, &RUNNING_IMAGE, &PASSED_IMAGE, &PASSED_GIF_IMAGE, &NA_IMAGE, &NA_GIF_IMAGE,
        &NA_IMAGE_ROUND, &UNKNOWN_IMAGE, &BACK_IMAGE, &FAILED_IMAGE, &FAILED_GIF_IMAGE, &PRINT_IMAGE, &SAVE_IMAGE,
        &INFO_IMAGE, &WARNING_IMAGE, &WARNING_IMAGE_ROUND, &RESULT_WARNING, &LOG_IMAGE};
    return all;
}

QSize ImageDescriptor::getImageSize() const {
    const QString file = fileUrl.toLocalFile();
    QByteArray bytes = pictureBytes(file);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, formatHint(file));
    return reader.size();
}

ImageDescriptor ImageManager::getDescriptor() const { return ImageDescriptor(QUrl::fromLocalFile(absolutePath(getFilePath()))); }

const QPixmap& ImageManager::placeholder() {
    Ui::checkUiThread();
    static QPixmap square = [] {
        QPixmap p(8, 8);
        p.fill(Qt::red);
        return p;
    }();
    return square;
}

const QPixmap& ImageManager::imageOf(const std::string& filePath, bool transparent) {
    Ui::checkUiThread();
    auto& map = registry();
    auto it = map.find(filePath);
    if (it == map.end()) {
        Entry entry;
        const QString file = absolutePath(filePath);
        QByteArray bytes = pictureBytes(file);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, formatHint(file));
        // The reader forgets the format once it has read.
        QByteArray format = reader.format();
        entry.source = reader.read();
        entry.paletted = format == "gif" || entry.source.colorCount() > 0;
        if (entry.source.isNull()) {
            entry.placeholder = true;
        } else {
            entry.plain = QPixmap::fromImage(entry.source);
        }
        it = map.emplace(filePath, std::move(entry)).first;
    }
    Entry& e = it->second;
    if (e.placeholder) return placeholder();
    if (!transparent) return e.plain;
    if (!e.keyed) {
        // Only a palette has an exact white; JPEG's white is smeared by compression, so it is kept.
        if (e.paletted) {
            // Qt may hand a palette file over as true colour: key the palette's exact white.
            QImage image = e.source.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = qRgba(0, 0, 0, 0);
            }
            e.keyed = QPixmap::fromImage(image);
        } else {
            e.keyed = e.plain;
        }
    }
    return *e.keyed;
}

const QPixmap& ImageManager::getImage(bool transparent) const { return imageOf(getFilePath(), transparent); }

const QPixmap& ImageManager::getImage(std::string_view fileName, bool transparent) {
    Ui::checkUiThread();
    if (!ImageNames::isPlainFileName(fileName)) {
        LOG().error("The image name \"" + std::string(fileName) + "\" is not a file of the images folder; using " +
                    UNKNOWN_IMAGE.getFileName());
        return UNKNOWN_IMAGE.getImage(transparent);
    }
    std::string filePath = std::string(ImagesFolder) + std::string(fileName);
    std::error_code ec;
    if (fileName.empty() || !std::filesystem::is_regular_file(Installation::resolve(filePath), ec))
        return UNKNOWN_IMAGE.getImage(transparent);
    return imageOf(filePath, transparent);
}

}  // namespace vntrinc
