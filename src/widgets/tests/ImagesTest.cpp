/*
 * Checks how ImageManager finds, loads and caches pictures. The installed image folder must hold
 * every picture that the code and its configuration name. A constant and its file name share one
 * loaded pixmap. Bad names, unreadable files, pipes, links and oversized files resolve to either
 * the unknown-device picture or one shared placeholder, and white is keyed out only in paletted
 * files. Most cases stage a look with vntrtest::StagedLook and change files in its Images folder
 * before the first load, because loaded pixmaps are compared by address and come back from a
 * cache.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/ImageManager.h"

using namespace vntrinc;
namespace fs = std::filesystem;

// Runs as a precondition for the readability checks below: the installed pictures are GIF and JPEG
// files, and without these reader plugins every file would fail to read.
TEST(Images, QtReadsGifIcoAndJpeg) {
    QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char* f : {"gif", "ico", "jpeg", "jpg", "bmp"}) EXPECT_TRUE(formats.contains(f)) << f;
}

// Every picture the program or its configuration names is installed and readable.
TEST(Images, EveryNamedPictureIsInstalled) {
    fs::path images = vntrtest::sourceDir() / "data/install/Images";
    std::set<std::string> names;
    // Names from the constants, a fixed list, the properties file and the XML files go into one
    // set, so a picture named by several sources is checked once.
    for (const ImageManager* i : ImageManager::values()) names.insert(i->getFileName());
    for (const char* n : {"results.jpg", "has.gif", "error-1.jpg", "error-2.jpg", "floppy-drive.gif", "forward-small.gif",
                          "help-small.gif", "running.gif", "sphere.jpg", "warning-3.jpg"})
        names.insert(n);
    // Captures the value after keys ending in _IMAGE and after the four named image keys; \S+
    // stops at the first whitespace, so text after the value is not taken.
    std::regex imageValue("(?:_IMAGE|passedImage|failedImage|naImage|genericImage)=(\\S+)");
    // Any token of letters, digits, underscores and dashes ending in .jpg or .gif counts as a
    // picture name, wherever it stands in the XML text.
    std::regex fileName("([A-Za-z0-9_-]+\\.(?:jpg|gif))");
    fs::path config = vntrtest::sourceDir() / "data/install/Configuration";
    for (const std::string& line : vntrtest::readLines(config / "sorvex.properties")) {
        std::smatch m;
        if (std::regex_search(line, m, imageValue)) {
            names.insert(m[1]);
            // The confirmation tables load the GIF twin of a device picture.
            std::string gif = std::regex_replace(std::string(m[1]), std::regex("\\.jpg$"), ".gif");
            names.insert(gif);
        }
    }
    for (const char* file : {"sysinfo.xml", "LinuxTools.xml"}) {
        std::string text = vntrtest::readFile(config / file);
        for (std::sregex_iterator it(text.begin(), text.end(), fileName), end; it != end; ++it) names.insert((*it)[1]);
    }
    // Guards the collection itself: if the regexes or paths stopped matching, the set would shrink
    // and the loop below would check almost nothing.
    EXPECT_GT(names.size(), 90u);
    for (const std::string& n : names) {
        // Each name is resolved against the source install folder rather than a staged copy;
        // canRead checks the header, and a valid size shows the header was parsed.
        QImageReader reader(QString::fromStdString((images / n).string()));
        EXPECT_TRUE(reader.canRead()) << n;
        EXPECT_TRUE(reader.size().isValid()) << n;
    }
}

// The constant and a lookup by its file name return the very same cached pixmap, and the file path
// is relative to the installation.
TEST(Images, OneLoadedPictureIsSharedByConstantAndName) {
    vntrtest::StagedLook look;
    const QPixmap& back = ImageManager::BACK_IMAGE.getImage(false);
    EXPECT_FALSE(back.isNull());
    EXPECT_EQ(&back, &ImageManager::BACK_IMAGE.getImage(false));
    EXPECT_EQ(&back, &ImageManager::getImage("back.jpg", false));
    EXPECT_EQ(ImageManager::BACK_IMAGE.getFilePath(), "Images/back.jpg");
}

// A name is accepted only as a direct file of Images: "../x.gif" leaves the folder, "a/b.gif" and
// "a\\b.gif" name a subfolder, and "..", "" and "a" name no picture. Each gives the same
// unknown-device pixmap, even though x.gif and Images/a/b.gif exist as staged files.
TEST(Images, NamesThatAreNoFileOfTheFolderGiveTheUnknownDevice) {
    vntrtest::StagedLook look;
    look.staged.write("x.gif", "GIF89a");
    look.staged.write("Images/a/b.gif", "GIF89a");
    const QPixmap* unknown = &ImageManager::UNKNOWN_IMAGE.getImage(true);
    for (const char* name : {"missing.gif", "../x.gif", "a/b.gif", "a\\b.gif", "..", "", "a"})
        EXPECT_EQ(&ImageManager::getImage(name, true), unknown) << name;
    // has.gif is an installed picture, so the lookup is not simply handing back the unknown pixmap
    // for every name.
    EXPECT_NE(&ImageManager::getImage("has.gif", true), unknown);
}

TEST(Images, UnreadablePicturesGiveOneSharedPlaceholder) {
    vntrtest::StagedLook look;
    fs::remove(look.staged / "Images/widget.jpg");
    look.staged.write("Images/log.jpg", "not a picture");
    const QPixmap& placeholder = ImageManager::placeholder();
    // A missing name and a file whose content is no image both give the one 8 by 8 placeholder
    // object, and the transparency flag does not change that for LOG_IMAGE.
    EXPECT_EQ(&ImageManager::getImage("missing.gif", false), &placeholder);
    EXPECT_EQ(&ImageManager::LOG_IMAGE.getImage(false), &placeholder);
    EXPECT_EQ(&ImageManager::LOG_IMAGE.getImage(true), &placeholder);
    EXPECT_EQ(placeholder.size(), QSize(8, 8));
}

// A picture is read only as a plain file within the bound: a pipe, a link or a huge file in its
// place gives the placeholder (and no size) at once instead of hanging the desktop or filling its
// memory.
TEST(Images, OnlyPlainFilesWithinTheBoundAreRead) {
    vntrtest::StagedLook look;
    const fs::path images = look.staged / "Images";
    fs::remove(images / "log.jpg");
    // log.jpg becomes a named pipe; opening it for reading would block until a writer appears, so
    // the type has to be checked before any read.
    ASSERT_EQ(::mkfifo((images / "log.jpg").c_str(), 0600), 0);
    fs::rename(images / "back.jpg", look.staged / "back.jpg");
    // back.jpg becomes a symbolic link to its own valid content moved out of Images, so only the
    // link itself can cause the refusal.
    fs::create_symlink(look.staged / "back.jpg", images / "back.jpg");
    // One byte over the bound of 4 MiB, written as a number: a bound raised far beyond it fails here.
    fs::resize_file(images / "info.gif", (4u << 20) + 1);
    fs::remove(images / "vantrel-logo.jpg");
    // The file behind LOGO also becomes a pipe, to show that reading its size through the
    // descriptor returns at once with no valid size.
    ASSERT_EQ(::mkfifo((images / "vantrel-logo.jpg").c_str(), 0600), 0);
    const QPixmap* placeholder = &ImageManager::placeholder();
    for (const ImageManager* image : {&ImageManager::LOG_IMAGE, &ImageManager::BACK_IMAGE, &ImageManager::INFO_IMAGE})
        EXPECT_EQ(&image->getImage(false), placeholder) << image->getFileName();
    EXPECT_FALSE(ImageManager::LOGO.getDescriptor().getImageSize().isValid());
    // The same files read as they should be.
    EXPECT_NE(&ImageManager::SAVE_IMAGE.getImage(false), placeholder);
    // SAVE_IMAGE was left untouched, so it loads normally and its descriptor reports the size of
    // the loaded pixmap.
    EXPECT_EQ(ImageManager::SAVE_IMAGE.getDescriptor().getImageSize(), ImageManager::SAVE_IMAGE.getImage(false).size());
}

// White becomes see-through where the file has a palette; JPEGs keep their white.
TEST(Images, TheTransparencyFlagKeysWhiteInPalettedFiles) {
    vntrtest::StagedLook look;
    QImage plainGif = ImageManager::INFO_IMAGE.getImage(false).toImage();
    QImage keyedGif = ImageManager::INFO_IMAGE.getImage(true).toImage();
    // Pixel (0,0) of the info GIF is white: it is opaque when unkeyed and fully transparent when
    // keyed, while (3,8) is not white and stays opaque.
    EXPECT_EQ(qAlpha(plainGif.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(keyedGif.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(keyedGif.pixel(3, 8)), 255);
    // The keyed and unkeyed GIF are two separate cached pixmaps, and each is returned again by
    // address.
    EXPECT_NE(&ImageManager::INFO_IMAGE.getImage(false), &ImageManager::INFO_IMAGE.getImage(true));
    EXPECT_EQ(&ImageManager::INFO_IMAGE.getImage(true), &ImageManager::INFO_IMAGE.getImage(true));
    QImage keyedJpeg = ImageManager::BACK_IMAGE.getImage(true).toImage();
    EXPECT_EQ(qAlpha(keyedJpeg.pixel(0, 0)), 255);
    // For the JPEG keying changes nothing, and both flags yield pixmaps with the same cacheKey,
    // that is the same pixmap data.
    EXPECT_EQ(ImageManager::BACK_IMAGE.getImage(true).cacheKey(), ImageManager::BACK_IMAGE.getImage(false).cacheKey());
}

TEST(Images, AWorkerThreadIsRefusedAndRegistersNothing) {
    vntrtest::StagedLook look;
    // log.jpg is made unreadable first, so a failed load that had been registered from the worker
    // would still show as the placeholder at the end.
    look.staged.write("Images/log.jpg", "not a picture");
    std::string failure;
    std::thread worker([&] {
        failure = vntrtest::failureOf([] { ImageManager::getImage("back.jpg", false); });
        failure += " / " + vntrtest::failureOf([] { ImageManager::LOG_IMAGE.getImage(false); });
    });
    worker.join();
    EXPECT_EQ(failure,
              "IllegalStateException: The display has not been created yet. / IllegalStateException: The display has not been created yet.");
    // Nothing was registered: the fixed file is read now.
    fs::copy_file(vntrtest::sourceDir() / "data/install/Images/log.jpg", look.staged / "Images/log.jpg",
                  fs::copy_options::overwrite_existing);
    EXPECT_NE(&ImageManager::LOG_IMAGE.getImage(false), &ImageManager::placeholder());
}
