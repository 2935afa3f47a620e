/*
 * Loads pictures from the installation's images folder through one cache keyed by file name and
 * transparency, so each pair is read once and every caller gets a reference to the same pixmap.
 * The member getImage reads the instance's own file name; the static one first screens the name
 * and falls back to UNKNOWN_IMAGE.
 */
#include "ImageManager.h"

#include <QBitmap>
#include <QImage>

#include <filesystem>
#include <map>

#include "runtime/Installation.h"

namespace vntrinc {

const ImageManager ImageManager::ICON("vantrel-icon.ico");
const ImageManager ImageManager::UNKNOWN_IMAGE("widget.jpg");
const ImageManager ImageManager::WARNING_IMAGE_ROUND("warning-3-small.jpg");

namespace {

// References stay valid because std::map entries never move and none are erased.
const QPixmap& load(const std::string& name, bool transparent) {
    static std::map<std::pair<std::string, bool>, QPixmap> cache;  // UI thread only
    auto key = std::make_pair(name, transparent);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QImage image(QString::fromStdString(Installation::resolve(std::string(ImageManager::ImagesFolder) + name).string()));
    if (image.isNull()) {
        // A missing or unreadable file becomes a 16 by 16 light grey square, cached like a real
        // picture so it is not read again.
        image = QImage(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::lightGray);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Only 8-bit indexed images get a mask: their pure white pixels become transparent.
    if (transparent && image.format() == QImage::Format_Indexed8)
        pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor)));
    return cache.emplace(key, pixmap).first->second;
}

}  // namespace

const QPixmap& ImageManager::getImage(bool transparent) const { return load(fileName, transparent); }

const QPixmap& ImageManager::getImage(std::string_view fileName, bool transparent) {
    std::string name(fileName);
    bool plain = !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
    std::error_code ec;
    if (!plain || !std::filesystem::is_regular_file(Installation::resolve(std::string(ImagesFolder) + name), ec))
        return UNKNOWN_IMAGE.getImage(transparent);
    return load(name, transparent);
}

}  // namespace vntrinc
