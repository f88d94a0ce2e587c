// varno8-bootimg: makes a boot floppy image from the loader and a program,
// or a copy of an image with other files and settings (what a test bed
// boots), and shows an image's settings and files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot_image.h"

namespace {

using namespace varno8::boot;

// The process's exit statuses. Functions that may also let the work continue return GO_ON instead,
// which differs from both.
const int EXIT_DONE = 0;
const int EXIT_TROUBLE = 2;

const char USAGE[] =
    "usage: varno8-bootimg (--loader LOADER.BIN | --from IMAGE) [OPTION...]\n"
    "                      OUTPUT [FILE...]\n"
    "       varno8-bootimg --list IMAGE\n"
    "       varno8-bootimg --help\n"
    "Writes a 1.44 MB boot floppy image to OUTPUT: the boot loader (from LOADER.BIN,\n"
    "or the one of IMAGE with its files and settings) and FILEs in its root folder,\n"
    "each replacing a file of the same name.\n"
    "  --program NAME    the program the loader runs alone, with the tail, no menu\n"
    "  --entry E         menu (the default as built: a key, or 1 after 5 seconds),\n"
    "                    1, 2 or 3 (that entry of the menu with no key), or program\n"
    "  --front NAME      a file the loader runs before it, or none\n"
    "  --tail TEXT       the program's command tail (at most 64 characters)\n"
    "  --debug-port N    copy everything shown to I/O port N (QEMU's debug console\n"
    "                    is 0xE9); 0: none\n"
    "  --exit-port N     write the exit status to I/O port N at the end (QEMU's\n"
    "                    isa-debug-exit); 0: none\n"
    "  --bios-wait present|missing   missing: INT 15h AH=86h says \"not supported\"\n"
    "  --pit-mode bios|3 3: PIT channel 0 reprogrammed to mode 3 before the program\n"
    "  --disk-reads packets|geometry   geometry: the INT 13h extensions left unused\n"
    "The ports are for emulators only: on a real PC leave them 0.\n"
    "Exit status: 0 done, 2 bad usage, a file that can not be read or written.\n";

int trouble(const std::string& message)
{
    fprintf(stderr, "varno8-bootimg: %s\n", message.c_str());
    return EXIT_TROUBLE;
}

int usage_error(const std::string& message)
{
    fprintf(stderr, "varno8-bootimg: %s\n%s", message.c_str(), USAGE);
    return EXIT_TROUBLE;
}

// Reads the whole file into memory. An empty file gives empty bytes and counts as read: the failed
// insertion marks only s, which is not tested.
bool read_file(const std::string& path, Bytes* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    bytes->assign(text.begin(), text.end());
    return !in.bad();
}

// Written beside the output and renamed over it, so a failure never leaves
// half an image.
bool write_file(const std::string& path, const Bytes& bytes)
{
    std::string temporary = path + ".part";
    {
        // The inner block closes the stream before the rename. The flush comes before the test
        // because a full disk may show only when the buffered bytes are written out.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        out.flush();
        if (!out) {
            remove(temporary.c_str());
            return false;
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        remove(temporary.c_str());
        return false;
    }
    return true;
}

// Six characters are enough for the longest hexadecimal form, 0xFFFF. *port is written only on
// success.
bool parse_port(const std::string& text, uint16_t* port)
{
    if (text.empty() || text.size() > 6)
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "0xE9" is 233, "233" is decimal, and a leading 0 means octal,
    // so "010" is 8.
    unsigned long value = strtoul(text.c_str(), &end, 0);
    // *end catches text left after the number. The sign tests are needed because strtoul itself
    // accepts a sign, so "-0" would pass as 0.
    if (errno || *end || value > 0xFFFF || text[0] == '-' || text[0] == '+')
        return false;
    *port = (uint16_t)value;
    return true;
}

// A path ending in a slash gives an empty name, which directory_name then refuses.
std::string base_name(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int list(const std::string& path)
{
    Bytes image, loader;
    std::vector<File> files;
    Config config;
    std::string error;
    if (!read_file(path, &image))
        return trouble("can not read " + path + ": " + strerror(errno));
    // The configuration block lies in the reserved sectors, so it is read from the loader that
    // read_image has just cut out. The || stops at the first failure, so error holds that one's
    // message.
    if (!read_image(image, &loader, &files, &error) || !read_config(loader, &config, &error))
        return trouble(path + ": " + error);
    printf("loader: %zu sectors (%zu bytes)\n", loader.size() / SECTOR_SIZE, loader.size());
    printf("program: %s\n", config.program.c_str());
    printf("front: %s\n", config.front.empty() ? "none" : config.front.c_str());
    printf("tail: \"%s\"\n", config.tail.c_str());
    printf("debug port: 0x%X\nexit port: 0x%X\n", config.debug_port, config.exit_port);
    printf("bios wait: %s\npit mode: %s\n", config.options & OPTION_NO_BIOS_WAIT ? "missing" : "present",
           config.options & OPTION_PIT_MODE3 ? "3" : "bios");
    if (config.entry == ENTRY_PROGRAM)
        printf("entry: program\n");
    else if (config.entry == ENTRY_MENU)
        printf("entry: menu\n");
    else
        printf("entry: %u\n", config.entry);
    // An option bit set means a change to the machine or its use, so a block with no bits set
    // shows as present, bios and packets.
    printf("disk reads: %s\n", config.options & OPTION_NO_DISK_PACKETS ? "geometry" : "packets");
    for (const File& file : files)
        printf("file: %s %zu\n", file.name.c_str(), file.data.size());
    return EXIT_DONE;
}

// What the command line asks for: where the loader comes from, the image
// to write, the files to add, and the settings to change.
struct Request {
    // loader_path and from_path exclude each other; parse_request makes sure that exactly one is
    // filled.
    std::string loader_path, from_path, output;
    std::vector<std::string> file_paths;
    // A value in changes counts only with its flag below. Empty text and port 0 are real requests,
    // such as --front none or --debug-port 0, so the values alone can not show whether an option
    // was given.
    Config changes;
    bool set_program = false, set_front = false, set_tail = false, set_debug = false, set_exit = false;
    // 1 or 0 once asked for. bios_wait is 1 for present, the opposite sense of the bit
    // OPTION_NO_BIOS_WAIT; the next two have the sense of their bits. entry holds the value for
    // the block.
    int bios_wait = -1, pit_mode3 = -1, geometry_reads = -1, entry = -1;  // -1: as it is
};

const int GO_ON = -1;  // parse_request: not done yet

// One option that takes a value: GO_ON, or the usage error's status.
int take_value(const std::string& arg, const std::string& value, Request* r)
{
    // An option given twice simply overwrites: the last one counts.
    Config& changes = r->changes;
    if (arg == "--loader") {
        r->loader_path = value;
    } else if (arg == "--from") {
        r->from_path = value;
    } else if (arg == "--program") {
        changes.program = value;
        r->set_program = true;
    } else if (arg == "--front") {
        // "none" becomes the empty name, which write_config stores as no front program.
        changes.front = value == "none" ? "" : value;
        r->set_front = true;
    } else if (arg == "--tail") {
        changes.tail = value;
        r->set_tail = true;
    } else if (arg == "--debug-port" || arg == "--exit-port") {
        uint16_t* port = arg == "--debug-port" ? &changes.debug_port : &changes.exit_port;
        if (!parse_port(value, port))
            return usage_error("bad port for " + arg + ": '" + value + "'");
        (arg == "--debug-port" ? r->set_debug : r->set_exit) = true;
    } else if (arg == "--bios-wait") {
        if (value != "present" && value != "missing")
            return usage_error("--bios-wait takes present or missing, not '" + value + "'");
        r->bios_wait = value == "present";
    } else if (arg == "--entry") {
        if (value == "menu")
            r->entry = ENTRY_MENU;
        else if (value == "program")
            r->entry = ENTRY_PROGRAM;
        else if (value == "1" || value == "2" || value == "3")
            r->entry = value[0] - '0';
        else
            return usage_error("--entry takes menu, 1, 2, 3 or program, not '" + value + "'");
    } else if (arg == "--disk-reads") {
        if (value != "packets" && value != "geometry")
            return usage_error("--disk-reads takes packets or geometry, not '" + value + "'");
        r->geometry_reads = value == "geometry";
    } else {
        // What is left here can only be --pit-mode, because parse_request passes on no other
        // names. A new option needs its own branch before this one as well as a place in
        // parse_request's list.
        if (value != "bios" && value != "3")
            return usage_error("--pit-mode takes bios or 3, not '" + value + "'");
        r->pit_mode3 = value == "3";
    }
    return GO_ON;
}

// The command line (but --list and --help) into *r: GO_ON, or the usage
// error's status.
int parse_request(const std::vector<std::string>& args, Request* r)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool takes_value = arg == "--loader" || arg == "--from" || arg == "--program" || arg == "--front" ||
                           arg == "--tail" || arg == "--debug-port" || arg == "--exit-port" ||
                           arg == "--bios-wait" || arg == "--pit-mode" || arg == "--disk-reads" ||
                           arg == "--entry";
        if (takes_value) {
            if (i + 1 >= args.size())
                return usage_error(arg + " needs a value");
            // The value is taken without a look at its first character, so --tail can be given
            // text that starts with a dash. The ++i keeps it from being read again as an argument.
            int status = take_value(arg, args[++i], r);
            if (status != GO_ON)
                return status;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this test and counts as a file name.
            return usage_error("unknown option " + arg);
        } else if (r->output.empty()) {
            r->output = arg;
        } else {
            r->file_paths.push_back(arg);
        }
    }
    // Equal means both are missing or both are given, and either is an error.
    if (r->loader_path.empty() == r->from_path.empty())
        return usage_error("give either --loader or --from");
    if (r->output.empty())
        return usage_error("no output image named");
    return GO_ON;
}

// The loader, from its file or with the files of the image it comes
// from, and the FILEs each in place of one of the same name: GO_ON, or
// the trouble's status.
int read_sources(const Request& r, Bytes* loader, std::vector<File>* files)
{
    std::string error;
    // With --loader the list starts as the caller passed it, empty from make; with --from it
    // starts with the image's files.
    if (!r.loader_path.empty()) {
        if (!read_file(r.loader_path, loader))
            return trouble("can not read " + r.loader_path + ": " + strerror(errno));
    } else {
        Bytes image;
        if (!read_file(r.from_path, &image))
            return trouble("can not read " + r.from_path + ": " + strerror(errno));
        if (!read_image(image, loader, files, &error))
            return trouble(r.from_path + ": " + error);
    }
    for (const std::string& path : r.file_paths) {
        File file;
        char name[11];
        // Only the last part of the path names the file on the floppy. Going through the directory
        // form and back puts it in upper case, so varno8.com replaces the image's VARNO8.COM.
        if (!directory_name(base_name(path), name))
            return trouble("not a DOS 8.3 file name: " + base_name(path));
        file.name = name_from_directory(name);
        if (!read_file(path, &file.data))
            return trouble("can not read " + path + ": " + strerror(errno));
        bool replaced = false;
        // The replacement keeps the old file's place in the list, and so in the root folder. FILEs
        // added earlier are searched too: of two with the same name the later one wins.
        for (File& old : *files) {
            if (old.name == file.name) {
                old = file;
                replaced = true;
            }
        }
        if (!replaced)
            files->push_back(file);
    }
    return GO_ON;
}

// The loader's settings with the changes asked for.
void change_config(const Request& r, Config* config)
{
    // Naming a program also asks for it to run alone. --entry is applied after this, so "--program
    // X.COM --entry menu" keeps the menu, in whichever order the two were given.
    if (r.set_program) {
        config->program = r.changes.program;
        config->entry = ENTRY_PROGRAM;
    }
    if (r.entry >= 0)
        config->entry = (uint8_t)r.entry;
    if (r.set_front)
        config->front = r.changes.front;
    if (r.set_tail)
        config->tail = r.changes.tail;
    if (r.set_debug)
        config->debug_port = r.changes.debug_port;
    if (r.set_exit)
        config->exit_port = r.changes.exit_port;
    uint8_t& options = config->options;
    // Present clears the bit and missing sets it, the other way round from the two options below.
    // An option that was not given leaves its bit as the loader had it.
    if (r.bios_wait >= 0)
        options = (uint8_t)(r.bios_wait ? options & ~OPTION_NO_BIOS_WAIT : options | OPTION_NO_BIOS_WAIT);
    if (r.pit_mode3 >= 0)
        options = (uint8_t)(r.pit_mode3 ? options | OPTION_PIT_MODE3 : options & ~OPTION_PIT_MODE3);
    if (r.geometry_reads >= 0)
        options = (uint8_t)(r.geometry_reads ? options | OPTION_NO_DISK_PACKETS : options & ~OPTION_NO_DISK_PACKETS);
}

// The loader stops with a message on a missing file; better to say so
// now: GO_ON, or the trouble's status.
int check_wanted_files(const Config& config, const std::vector<File>& files)
{
    struct Wanted {
        const std::string* name;
        size_t limit;
    };
    // The menu's exerciser is VARNO8.COM at least.
    const std::string menu_program = "VARNO8.COM";
    // With a menu entry the configured program is not looked for, only the one the menu needs. The
    // pointer may refer to menu_program because that lives until the function returns.
    const std::string* program = config.entry == ENTRY_PROGRAM ? &config.program : &menu_program;
    for (const Wanted& w : {Wanted{program, PROGRAM_MAX_BYTES}, Wanted{&config.front, FRONT_MAX_BYTES}}) {
        char wanted[11], have[11];
        // An empty front means there is nothing to look for. make calls write_config first, which
        // has already refused names that are not 8.3.
        if (w.name->empty() || !directory_name(*w.name, wanted))
            continue;
        const File* found = nullptr;
        for (const File& file : files) {
            // Compared in the 11-byte directory form, so letter case makes no difference.
            if (directory_name(file.name, have) && memcmp(wanted, have, 11) == 0)
                found = &file;
        }
        if (!found)
            return trouble(*w.name + " is not among the image's files");
        // Both ends matter: an empty file is refused like one over the limit, and a file of
        // exactly limit bytes passes.
        if (found->data.empty() || found->data.size() > w.limit)
            return trouble(*w.name + " must hold 1 to " + std::to_string(w.limit) + " bytes, not " +
                           std::to_string(found->data.size()));
    }
    return GO_ON;
}

// The image from the loader with the changed settings and the files.
int make(const Request& r)
{
    // The order matters: the settings come out of the loader, are changed, and go back into its
    // bytes before make_image copies those into the image. The output path is not touched until
    // write_file, so trouble in an earlier step leaves an existing output as it was.
    Bytes loader;
    std::vector<File> files;
    int status = read_sources(r, &loader, &files);
    if (status != GO_ON)
        return status;
    Config config;
    std::string error;
    if (!read_config(loader, &config, &error))
        return trouble(error);
    change_config(r, &config);
    if (!write_config(&loader, config, &error))
        return trouble(error);
    status = check_wanted_files(config, files);
    if (status != GO_ON)
        return status;
    Bytes image;
    if (!make_image(loader, files, &image, &error))
        return trouble(error);
    if (!write_file(r.output, image))
        return trouble("can not write " + r.output + ": " + strerror(errno));
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // --list and --help count only when nothing else is on the command line. With other arguments
    // they reach parse_request, which reports them as unknown options.
    if (args.size() == 2 && args[0] == "--list")
        return list(args[1]);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        fputs(USAGE, stdout);
        // The flush brings out a failed write to standard output, so that it ends in status 2 and
        // not in success.
        return fflush(stdout) == 0 ? EXIT_DONE : EXIT_TROUBLE;
    }
    Request request;
    int status = parse_request(args, &request);
    return status != GO_ON ? status : make(request);
}
