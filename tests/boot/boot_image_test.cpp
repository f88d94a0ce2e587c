// The boot floppy's layout and settings: the image library in-process, the
// built VARNO8.IMG, and varno8-bootimg as a process. mtools and fsck.fat
// read the images as a second opinion on the FAT12 layout.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bootimg/boot_image.h"
#include "support/process.h"

namespace {

using testproc::Scratch;

using namespace varno8::boot;

// Reads a whole file in binary, so no byte is translated on the way. A file that can't be opened
// gives an empty vector rather than an error, which is why callers compare sizes or contents
// before relying on the result.
Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// The stream is a temporary, so it is flushed and closed by the end of the statement. The tools
// started afterwards therefore find the complete file on disk.
void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}


// Makes file contents in which a misplaced sector shows. i * 131 alone repeats every 256 bytes, so
// all sectors would look alike; i >> 9 adds one for each 512 bytes. With seed 1, byte 0 is 7 and
// byte 512 is 8. The seed shifts the whole pattern, so that sectors of different files can be told
// apart as well.
Bytes pattern(size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

// Runs the tool as a separate process and hands back its status and both outputs unjudged, since
// some tests expect success and others a refusal.
testproc::Result run_tool(const std::vector<std::string>& args)
{
    testproc::Options options;
    options.args = args;
    return testproc::run(VARNO8_BOOTIMG_BINARY, options);
}

// What an independent FAT implementation reads from the image.
std::string mtools_read(const std::string& image, const std::string& name)
{
    testproc::Options options;
    // In mtools, "::" names the disk image given with -i, so the file is looked up in the root
    // directory of that image and no drive has to be configured.
    options.args = {"-i", image, "::" + name};
    // Turns off mtools' own sanity checks of the disk's geometry, which could otherwise refuse the
    // image before the file is read.
    options.env["MTOOLS_SKIP_CHECK"] = "1";
    // mtype without -t copies the file to standard output unchanged, so binary contents can be
    // compared byte for byte.
    testproc::Result result = testproc::run("/usr/bin/mtype", options);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

void expect_fsck_clean(const std::string& image)
{
    testproc::Options options;
    // With -n the checker reports problems but never writes to the image, so the same file can
    // still be read by later steps. Any inconsistency it finds gives a status other than 0.
    options.args = {"-n", image};
    testproc::Result result = testproc::run("/usr/sbin/fsck.fat", options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST(BootImage, BuiltImageIsAPlainFloppyWithVarno8ComAndNoTestPorts)
{
    Bytes image = read_bytes(VARNO8_IMG);
    // This has to stop the test on failure: the fixed offsets below would lie outside a short or
    // empty vector.
    ASSERT_EQ(image.size(), IMAGE_SIZE);
    EXPECT_EQ(image[510], 0x55);
    EXPECT_EQ(image[511], 0xAA);
    // No partition table: a BIOS that looks for one finds a floppy.
    EXPECT_EQ(Bytes(image.begin() + 446, image.begin() + 510), Bytes(64, 0));
    Bytes loader;
    std::vector<File> files;
    std::string error;
    ASSERT_TRUE(read_image(image, &loader, &files, &error)) << error;
    // VARNO8.COM first, and the menu's other programs where they are built.
    ASSERT_GE(files.size(), 1u);
    EXPECT_EQ(files[0].name, "VARNO8.COM");
    EXPECT_EQ(files[0].data, read_bytes(VARNO8_COM));
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_TRUE(files[i].name == "V8CHECK.COM" || files[i].name == "V8DIAG.COM") << files[i].name;

    // On a real PC nothing but the screen, the keyboard and the disk may be
    // touched: no port for the debug console or the exit device, and the
    // machine left as the BIOS set it.
    Config config;
    ASSERT_TRUE(read_config(image, &config, &error)) << error;
    EXPECT_EQ(config.program, "VARNO8.COM");
    EXPECT_EQ(config.entry, ENTRY_MENU);
    EXPECT_EQ(config.front, "");
    EXPECT_EQ(config.tail, "");
    EXPECT_EQ(config.debug_port, 0);
    EXPECT_EQ(config.exit_port, 0);
    EXPECT_EQ(config.options, 0);

    expect_fsck_clean(VARNO8_IMG);
    std::string com = mtools_read(VARNO8_IMG, "VARNO8.COM");
    // The same file is compared twice, once through read_image and here through mtools, so a
    // mistake shared by the image library's writer and reader would still show.
    Bytes expected = read_bytes(VARNO8_COM);
    EXPECT_EQ(com, std::string(expected.begin(), expected.end()));
}

TEST(BootImage, FilesOfManySizesReadBackHereAndWithMtools)
{
    Bytes loader = read_bytes(VARNO8_BOOT_LOADER);
    // Sizes around sector and FAT12 entry boundaries, an empty file, and one
    // far larger than a program may be.
    std::vector<File> files = {{"A.COM", pattern(1, 1)},        {"B.BIN", pattern(511, 2)},
                               {"C", pattern(512, 3)},          {"D.TXT", pattern(513, 4)},
                               {"EMPTY.DAT", {}},               {"F.COM", pattern(1536 + 7, 5)},
                               {"BIG.DAT", pattern(300000, 6)}, {"LAST.COM", pattern(65024, 7)}};
    Bytes image;
    std::string error;
    ASSERT_TRUE(make_image(loader, files, &image, &error)) << error;
    Scratch scratch("varno8-boot-test");
    std::string path = scratch.file("many.img");
    write_bytes(path, image);
    // The layout is checked as a whole before single files are read, so a broken allocation table
    // is reported as such and not just as wrong contents.
    expect_fsck_clean(path);

    Bytes loader_back;
    std::vector<File> back;
    ASSERT_TRUE(read_image(image, &loader_back, &back, &error)) << error;
    // Stops here on a mismatch, because the loop indexes both lists with the same i. Comparing by
    // position also requires that files come back in the order they were given.
    ASSERT_EQ(back.size(), files.size());
    // The loader comes back in whole sectors, so its size is rounded up: with sectors of 512
    // bytes, 1000 bytes would give (1000 + 511) / 512 * 512 = 1024, while 1024 stays 1024.
    EXPECT_EQ(loader_back.size(), (loader.size() + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(back[i].name, files[i].name);
        EXPECT_EQ(back[i].data, files[i].data);
        // The empty file is compared through read_image alone; mtools is asked just for files that
        // have data.
        if (!files[i].data.empty()) {
            std::string seen = mtools_read(path, files[i].name);
            EXPECT_EQ(seen, std::string(files[i].data.begin(), files[i].data.end()));
        }
    }
}

TEST(BootImage, RefusesWhatTheFloppyOrTheLoaderCanNotHold)
{
    Bytes loader = read_bytes(VARNO8_BOOT_LOADER);
    Bytes image;
    std::string error;
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* message;
    };
    // Each case names a part of the message it expects, so a refusal for some other reason does
    // not pass. "a.com" and "A.COM" must collide because names are compared without regard to
    // case. The huge file is as large as the entire disk, which leaves no room for the loader and
    // the FAT structures.
    const Case cases[] = {
        {"no 8.3 name", {{"TOOLONGNAME.COM", {1}}}, "8.3"},
        {"a long extension", {{"A.COMX", {1}}}, "8.3"},
        {"a space", {{"A B.COM", {1}}}, "8.3"},
        {"two of one name", {{"a.com", {1}}, {"A.COM", {2}}}, "two files"},
        {"more than the floppy", {{"HUGE.DAT", Bytes(IMAGE_SIZE, 0)}}, "do not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a message left by the previous case can not satisfy this one.
        error.clear();
        EXPECT_FALSE(make_image(loader, c.files, &image, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    Bytes no_signature = loader;
    // Byte 510 is the first half of the 55 AA boot signature; the rest of the loader stays valid.
    no_signature[510] = 0;
    EXPECT_FALSE(make_image(no_signature, {}, &image, &error));
    Bytes no_block = loader;
    // Flipping every bit changes the first byte of the block whatever it held, so the block can no
    // longer be recognised.
    no_block[CONFIG_OFFSET] ^= 0xFF;
    EXPECT_FALSE(make_image(no_block, {}, &image, &error));
    EXPECT_NE(error.find("configuration block"), std::string::npos) << error;
    Bytes too_large = loader;
    // One sector more than the limit. Growing the vector appends zeros and leaves the signature
    // and the configuration block as they were, so size is the sole difference.
    too_large.resize((LOADER_MAX_SECTORS + 1) * SECTOR_SIZE);
    EXPECT_FALSE(make_image(too_large, {}, &image, &error));
}

TEST(BootImage, ConfigurationBlockKeepsEverySettingAndRefusesBadOnes)
{
    Bytes loader = read_bytes(VARNO8_BOOT_LOADER);
    Config config;
    config.debug_port = 0xE9;
    config.exit_port = 0xF4;
    config.options = OPTION_NO_BIOS_WAIT | OPTION_PIT_MODE3;
    // Given in lower case on purpose: it must read back as RTCHECK.COM.
    config.program = "rtcheck.com";
    config.entry = 2;
    config.front = "CARDFRNT.BIN";
    // Exactly the longest tail allowed; one character more is refused further down.
    config.tail = std::string(TAIL_MAX, 'x');
    std::string error;
    ASSERT_TRUE(write_config(&loader, config, &error)) << error;
    Config back;
    ASSERT_TRUE(read_config(loader, &back, &error)) << error;
    EXPECT_EQ(back.debug_port, 0xE9);
    EXPECT_EQ(back.exit_port, 0xF4);
    EXPECT_EQ(back.options, OPTION_NO_BIOS_WAIT | OPTION_PIT_MODE3);
    EXPECT_EQ(back.program, "RTCHECK.COM");
    EXPECT_EQ(back.entry, 2);
    EXPECT_EQ(back.front, "CARDFRNT.BIN");
    EXPECT_EQ(back.tail, config.tail);

    // Where the loader reads them: the layout is shared with loader.S.
    const uint8_t* block = &loader[CONFIG_OFFSET];
    EXPECT_EQ(std::string((const char*)block, 8), "VARNO8BT");
    // Ports are 16-bit words with the low byte first: E9 00 reads as 0x00E9.
    EXPECT_EQ(block[10] | block[11] << 8, 0xE9);
    EXPECT_EQ(block[12] | block[13] << 8, 0xF4);
    // Names are stored as in a FAT directory: eight characters padded with spaces, then three for
    // the extension, without the dot. RTCHECK has seven letters and so gets one space, while
    // CARDFRNT fills its eight. The two names take bytes 16 to 26 and 27 to 37.
    EXPECT_EQ(std::string((const char*)block + 16, 11), "RTCHECK COM");
    EXPECT_EQ(std::string((const char*)block + 27, 11), "CARDFRNTBIN");
    EXPECT_EQ(block[15], 2);
    // The tail's length is kept in a single byte, directly after the two names.
    EXPECT_EQ(block[38], TAIL_MAX);

    struct Case {
        const char* what;
        Config config;
    };
    // Each bad configuration starts as a copy of one that was just accepted, so the one field
    // changed below is the reason for the refusal.
    Config long_tail = back, cr_tail = back, nul_tail = back, bad_program = back, nul_program = back,
           bad_front = back;
    long_tail.tail = std::string(TAIL_MAX + 1, 'x');
    cr_tail.tail = "a\rb";
    // The loader copies the tail byte by byte, but a program may read it up
    // to a NUL: it would see less than was set.
    nul_tail.tail = std::string("a\0b", 3);
    bad_program.program = "NO NAME.COM";
    // The explicit length of 6 keeps the embedded NUL; built from the literal alone, the string
    // would end after "A".
    nul_program.program = std::string("A\0.COM", 6);
    bad_front.front = "FRONT.BINARY";
    Config bad_entry = back;
    bad_entry.entry = 4;
    for (const Case& c : {Case{"long tail", long_tail}, Case{"carriage return", cr_tail}, Case{"NUL in the tail", nul_tail},
                          Case{"program name", bad_program}, Case{"NUL in the program name", nul_program},
                          Case{"front name", bad_front}, Case{"menu entry", bad_entry}}) {
        SCOPED_TRACE(c.what);
        Bytes copy = loader;
        EXPECT_FALSE(write_config(&copy, c.config, &error));
        EXPECT_EQ(copy, loader) << "a refused setting must change nothing";
    }
}

TEST(BootImageTool, MakesACopyWithOtherFilesAndSettingsAndListsIt)
{
    Scratch scratch("varno8-boot-test");
    std::string program = scratch.file("hello.com");
    write_bytes(program, pattern(700, 9));
    std::string copy = scratch.file("copy.img");
    // The output image comes first among the plain arguments and the files to add follow it. Ports
    // are taken in hexadecimal or decimal: 244 must be listed as 0xF4. The tail starts with a
    // space, which the listing has to keep.
    testproc::Result made = run_tool({"--from", VARNO8_IMG, "--program", "HELLO.COM", "--tail", " /x y",
                                      "--debug-port", "0xE9", "--exit-port", "244", "--bios-wait", "missing",
                                      "--pit-mode", "3", "--disk-reads", "geometry", copy, program});
    ASSERT_EQ(made.status, 0) << made.err;
    testproc::Result listed = run_tool({"--list", copy});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("program: HELLO.COM\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("tail: \" /x y\"\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("debug port: 0xE9\nexit port: 0xF4\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("bios wait: missing\npit mode: 3\nentry: program\ndisk reads: geometry\n"), std::string::npos)
        << listed.out;
    // The original's file is kept beside the new one.
    EXPECT_NE(listed.out.find("file: VARNO8.COM "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("file: HELLO.COM 700\n"), std::string::npos) << listed.out;
    expect_fsck_clean(copy);

    // Settings not named are kept from the image it was made from.
    std::string again = scratch.file("again.img");
    ASSERT_EQ(run_tool({"--from", copy, "--bios-wait", "present", again}).status, 0);
    listed = run_tool({"--list", again});
    EXPECT_NE(listed.out.find("program: HELLO.COM\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("bios wait: present\npit mode: 3\nentry: program\ndisk reads: geometry\n"), std::string::npos)
        << listed.out;
}

TEST(BootImageTool, BadUsageOrFilesEndWithStatusTwoAndNoImage)
{
    Scratch scratch("varno8-boot-test");
    std::string big = scratch.file("BIG.COM");
    // One byte over the limit, while FITS.COM is exactly at it, so the two together pin down where
    // the limit lies.
    write_bytes(big, Bytes(PROGRAM_MAX_BYTES + 1, 0x90));
    std::string fits = scratch.file("FITS.COM");
    write_bytes(fits, Bytes(PROGRAM_MAX_BYTES, 0x90));
    std::string empty = scratch.file("EMPTY.COM");
    write_bytes(empty, {});
    std::string out = scratch.file("out.img");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"no source", {out}, "--loader or --from"},
        {"both sources", {"--loader", VARNO8_BOOT_LOADER, "--from", VARNO8_IMG, out}, "--loader or --from"},
        {"no output", {"--from", VARNO8_IMG}, "no output"},
        {"missing program", {"--from", VARNO8_IMG, "--program", "NONE.COM", out}, "not among"},
        {"missing front", {"--from", VARNO8_IMG, "--front", "FRONT.BIN", out}, "not among"},
        {"program too large", {"--from", VARNO8_IMG, "--program", "BIG.COM", out, big}, "1 to 65024"},
        {"empty program", {"--from", VARNO8_IMG, "--program", "EMPTY.COM", out, empty}, "1 to 65024"},
        {"port too large", {"--from", VARNO8_IMG, "--debug-port", "0x10000", out}, "bad port"},
        {"negative port", {"--from", VARNO8_IMG, "--exit-port", "-1", out}, "bad port"},
        {"bad wait", {"--from", VARNO8_IMG, "--bios-wait", "maybe", out}, "present or missing"},
        {"bad mode", {"--from", VARNO8_IMG, "--pit-mode", "2", out}, "bios or 3"},
        {"bad entry", {"--from", VARNO8_IMG, "--entry", "4", out}, "menu, 1, 2, 3 or program"},
        {"bad disk reads", {"--from", VARNO8_IMG, "--disk-reads", "lba", out}, "packets or geometry"},
        {"unknown option", {"--from", VARNO8_IMG, "--fast", out}, "unknown option"},
        {"unreadable image", {"--from", scratch.file("none.img"), out}, "can not read"},
        {"not an image", {"--from", fits, out}, "not a 1.44 MB"},
    };
    // All cases share one output path, so a case that left an image behind would make the later
    // ones fail too. The run that is meant to succeed writes to the same path and must therefore
    // stay after this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testproc::Result result = run_tool(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        // A refused run must leave neither the image nor a partial file under the .part name.
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
    // The largest program the loader takes is accepted.
    EXPECT_EQ(run_tool({"--from", VARNO8_IMG, "--program", "FITS.COM", out, fits}).status, 0);
}

}  // namespace
