// The built-in tests' texts in the program's language, from the installation's catalogue: the parts
// a test fills in are kept (and translated where they are listed texts), the longer of two texts
// that begin alike wins, and an unlisted text or language stays English.

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "TestTexts.h"

using vntr::live::TestTexts;

// The cases show how translation treats its input. Numbers, device paths and system error messages
// a test fills in stay as they are. A pattern's name is translated only when it is a listed text.
// When two listed texts begin alike, the longer one is used, as with the random-position read
// against the plain read. A regional tag such as de-AT gets the German texts, while en, fr and
// unlisted texts come back unchanged.
TEST(TestTexts, TheInstalledCatalogueSpeaksGerman) {
    const TestTexts texts = TestTexts::read(vntrtest::installTree() / "Configuration/live-machine.xml");
    struct Case {
        const char* language;
        const char* english;
        const char* shown;
    } cases[] = {
        {"de", "Testing logical processor 3", "Logischer Prozessor 3 wird geprüft"},
        {"de", "Pattern: walking ones", "Muster: wandernde Einsen"},
        {"de", "Pattern: a pattern nobody listed", "Muster: a pattern nobody listed"},
        {"de", "256 MiB given to this program were tested; the rest of the machine's memory was not.",
         "Geprüft wurden die 256 MiB, die dieses Programm erhalten hat; der übrige Speicher des Rechners wurde nicht geprüft."},
        {"de", "16 logical processor(s) gave every known answer.",
         "Logische Prozessoren, die jedes bekannte Ergebnis lieferten: 16."},
        {"de", "2 of 8 processors tested", "2 von 8 Prozessoren geprüft"},
        {"de", "256 MiB of 23 GiB tested", "256 MiB von 23 GiB geprüft"},
        {"de", "256 MiB tested", "256 MiB geprüft"},
        {"de", "Link up on eth0 at 1000 Mbit/s, full duplex.", "Verbindung auf eth0 mit 1000 Mbit/s, full-Duplex."},
        {"de", "Link up on eth0.", "Verbindung auf eth0."},
        {"de", "Cannot open /dev/sr0: Permission denied. Commands to the drive need administrator rights (root).",
         "/dev/sr0 kann nicht geöffnet werden: Permission denied. Befehle an das Laufwerk erfordern Administratorrechte (root)."},
        {"de", "Cannot open /dev/sda: No such file or directory.", "/dev/sda kann nicht geöffnet werden: No such file or directory."},
        {"de", "The system refuses access to /dev/vda: Operation not permitted. This program runs as administrator "
               "(root); a device cgroup, a container or a locked-down kernel may keep it from the device.",
         "Das System verweigert den Zugriff auf /dev/vda: Operation not permitted. Dieses Programm läuft mit "
         "Administratorrechten (root); eine Geräte-cgroup, ein Container oder ein gesperrter Kernel kann ihm das Gerät "
         "vorenthalten."},
        {"de", "There is no medium in /dev/sdb.", "In /dev/sdb ist kein Medium eingelegt."},
        // What a node in a disk's place is, itself a listed text.
        {"de", "Cannot read /dev/vda: it is a pipe (FIFO), neither a block device nor a regular file.",
         "/dev/vda kann nicht gelesen werden: es ist eine Pipe (FIFO), weder ein Blockgerät noch eine reguläre Datei."},
        // And in a drive's place, before the shorter text it begins with.
        {"de",
         "Cannot send a command to /dev/sr0: it is a regular file, neither a block device nor a character device, so "
         "no drive.",
         "An /dev/sr0 kann kein Befehl gesendet werden: es ist eine reguläre Datei, weder ein Blockgerät noch ein "
         "zeichenorientiertes Gerät, also kein Laufwerk."},
        {"de", "Cannot send a command to /dev/sr0: it takes no drive commands (Inappropriate ioctl for device), so no drive.",
         "An /dev/sr0 kann kein Befehl gesendet werden: es nimmt keine Laufwerksbefehle an (Inappropriate ioctl for "
         "device), also kein Laufwerk."},
        // The quick disk test's own texts; its progress begins as the scan's does.
        {"de", "Reading /dev/vda at random positions", "/dev/vda wird an zufälligen Positionen gelesen"},
        {"de", "Reading /dev/vda", "/dev/vda wird gelesen"},
        {"de", "Read 256 blocks at random positions across the 500107862016 bytes of /dev/sda.",
         "Gelesen wurden 256 Blöcke an zufälligen Positionen über die 500107862016 Byte von /dev/sda."},
        {"de", "16 MiB of 466 GiB tested", "16 MiB von 466 GiB geprüft"},
        {"de-AT", "The drive is busy.", "Das Laufwerk ist belegt."},
        {"de", "A text no test writes.", "A text no test writes."},
        {"en", "Testing logical processor 3", "Testing logical processor 3"},
        {"fr", "The drive is busy.", "The drive is busy."},
    };
    // translate takes the English text first and the language tag second. Each failure names the
    // language and the English input.
    for (const auto& c : cases) EXPECT_EQ(texts.translate(c.english, c.language), c.shown) << c.language << ": " << c.english;
}

TEST(TestTexts, AMissingCatalogueLeavesTheTextsEnglish) {
    // Reading a catalogue that does not exist does not fail. It gives texts that return every
    // input unchanged.
    const TestTexts texts = TestTexts::read("/nonexistent/live-machine.xml");
    EXPECT_EQ(texts.translate("The drive is busy.", "de"), "The drive is busy.");
}
