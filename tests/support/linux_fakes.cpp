/*
 * Builds throwaway folder trees shaped like Linux's sysfs and proc, and a file that stands for the
 * port space, so code that reads such paths can be tested without the devices. The trees are made
 * of folders, plain files and symbolic links, and TempDir removes its folder when destroyed. A
 * separate helper runs a function in a forked child and returns how it ended and what it wrote.
 * Setup steps that fail mostly throw runtime_error, which stops the test before it uses half a
 * tree.
 */
#include "linux_fakes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace linuxfake {

namespace {

// Makes each missing level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
// leading slash, and an existing folder is accepted, so callers can share parents.
void make_dirs(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                throw std::runtime_error("mkdir " + part + ": " + std::strerror(errno));
        }
    }
}

// Called by nftw for each entry. A nonzero return, as from a failed remove, ends the walk.
int remove_entry(const char* path, const struct stat*, int type, struct FTW*)
{
    // A folder a test closed off must still be emptied. Only folders: a
    // chmod of a link would change whatever it leads to, /dev/null included.
    if (type == FTW_DP || type == FTW_DNR)
        chmod(path, 0700);
    return remove(path);
}

// Lowest byte first, as PCI configuration space is laid out: 0x12345678 is stored as 78 56 34 12.
// The vector must already reach offset + 4.
void put32(std::vector<uint8_t>* config, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        (*config)[offset + i] = (uint8_t)(value >> (8 * i));
}

// digits is the least width, without the 0x: hex(2, 4) gives "0x0002", and a longer value is not
// cut.
std::string hex(unsigned long long value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, value);
    return text;
}

std::string slurp_fd(int fd)
{
    std::string text;
    char buffer[4096];
    // A forked child shares the file offset, which stands after its last write; without the seek
    // nothing would be read.
    lseek(fd, 0, SEEK_SET);
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)got);
    return text;
}

// The target need not exist: links such as "pipe:[1234]" lead nowhere on purpose.
void make_link(const std::string& target, const std::string& link)
{
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("symlink " + link + ": " + std::strerror(errno));
}

int temp_file(const std::string& contents)
{
    char name[] = "/tmp/varno8-linux-child-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    // The file has no name from here on and vanishes when its last descriptor is closed, so there
    // is nothing to clean up.
    unlink(name);
    if (!contents.empty() && write(fd, contents.data(), contents.size()) != (ssize_t)contents.size())
        throw std::runtime_error("cannot fill a temporary file");
    // Back to the start, so that a child given this as stdin reads the contents from the first
    // byte.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

TempDir::TempDir()
{
    char name[] = "/tmp/varno8-linux-XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = name;
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
    // FTW_PHYS does not follow links, so what they point to outside the tree is left alone.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), (std::streamsize)bytes.size());
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// A file that is missing or cannot be opened gives an empty string, not an exception.
std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint8_t> config_space(uint16_t vendor, uint16_t device, uint32_t class_code,
                                  const std::array<uint32_t, 6>& bars, uint8_t interrupt_line, size_t length)
{
    std::vector<uint8_t> config(256, 0);
    // The device sits in the upper half: vendor 0x6666 and device 0x0002 make 0x00026666, stored
    // as 66 66 02 00.
    put32(&config, 0x00, (uint32_t)device << 16 | vendor);
    put32(&config, 0x04, 0x0001);  // I/O decoding on
    // The class takes the upper three bytes: 0x070200 becomes 0x07020001.
    put32(&config, 0x08, class_code << 8 | 0x01);  // revision 1
    for (size_t i = 0; i < bars.size(); i++)
        put32(&config, 0x10 + 4 * i, bars[i]);
    config[0x3C] = interrupt_line;
    config[0x3D] = 0x01;  // INTA#
    // The header is filled at its full 256 bytes first, so any length works: 64 cuts it short, and
    // a longer one adds zeros.
    config.resize(length);
    return config;
}

std::string resource_text(const std::vector<Resource>& resources)
{
    std::string text;
    // At least seven lines, for the six BARs and the expansion ROM. Two resources are followed by
    // five lines of zeros.
    for (size_t i = 0; i < 7 || i < resources.size(); i++) {
        Resource r = i < resources.size() ? resources[i] : Resource{0, 0, 0};
        text += hex(r.start, 16) + " " + hex(r.end, 16) + " " + hex(r.flags, 16) + "\n";
    }
    return text;
}

Function other(const std::string& name)
{
    Function f;
    f.name = name;
    return f;
}

// The BARs and the resource lines come from separate arguments and are not compared, so a test can
// make the two disagree.
Function card(const std::string& name, const std::array<uint32_t, 6>& bars, uint8_t interrupt_line,
              const std::vector<Resource>& resources)
{
    Function f;
    f.name = name;
    f.vendor = 0x6666;
    f.device = 0x0002;
    f.class_code = 0x070200;
    f.config = config_space(f.vendor, f.device, f.class_code, bars, interrupt_line);
    f.resource = resource_text(resources);
    return f;
}

FakeSysfs::FakeSysfs()
{
    make_dirs(devices());
    make_dirs(root() + "/devices/pci0000:00");
}

// Lays out one PCI function as sysfs does: the files go in a folder under root/devices, and
// devices() gets a link to it. has_config and has_resource leave a file out altogether, while an
// empty config is replaced by a plain one with all BARs zero.
void FakeSysfs::add(const Function& function)
{
    std::string folder = root() + "/devices/pci0000:00/" + function.name;
    make_dirs(folder);
    write_file(folder + "/vendor", hex(function.vendor, 4) + "\n");
    write_file(folder + "/device", hex(function.device, 4) + "\n");
    write_file(folder + "/class", hex(function.class_code, 6) + "\n");
    if (function.has_config) {
        std::vector<uint8_t> config = function.config;
        if (config.empty())
            config = config_space(function.vendor, function.device, function.class_code, {}, 0);
        write_file(folder + "/config", std::string(config.begin(), config.end()));
    }
    if (function.has_resource)
        write_file(folder + "/resource", function.resource);
    make_link("../../../devices/pci0000:00/" + function.name, devices() + "/" + function.name);
    if (!function.driver.empty()) {
        std::string driver = root() + "/bus/pci/drivers/" + function.driver;
        make_dirs(driver);
        // Ordinary files, so what the tested code writes to them stays there to be read back.
        write_file(driver + "/bind", "");
        write_file(driver + "/unbind", "");
        // Relative to the function's folder, three levels below root: devices, pci0000:00 and the
        // name.
        make_link("../../../bus/pci/drivers/" + function.driver, folder + "/driver");
    }
    for (size_t i = 0; i < function.ttys.size(); i++) {
        // The second tty of 0000:03:00.0 goes below 0000:03:00.0:0/0000:03:00.0:0.1.
        std::string below = function.name + ":0/" + function.name + ":0." + std::to_string(i);
        add_tty("pci0000:00/" + function.name + (function.ttys_below_port_devices ? "/" + below : ""),
                function.ttys[i]);
    }
}

void FakeSysfs::add_legacy_tty(const Tty& tty)
{
    add_tty("platform/serial8250", tty);
}

// folder is below root/devices.
void FakeSysfs::add_tty(const std::string& folder, const Tty& tty)
{
    std::string inside = folder + "/tty/" + tty.name;
    make_dirs(root() + "/devices/" + inside);
    write_file(root() + "/devices/" + inside + "/dev", std::to_string(tty.major) + ":" + std::to_string(tty.minor) + "\n");
    make_dirs(root() + "/class/tty");
    make_link("../../devices/" + inside, root() + "/class/tty/" + tty.name);
}

void FakeSysfs::set_lockdown(const std::string& text)
{
    make_dirs(root() + "/kernel/security");
    write_file(root() + "/kernel/security/lockdown", text);
}

// Names come in the order readdir gives, which is not sorted. A folder that cannot be opened gives
// an empty list.
std::vector<std::string> FakeSysfs::listed_names() const
{
    std::vector<std::string> names;
    DIR* dir = opendir(devices().c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// Takes the numbers of a real node on the machine running the test, so that code comparing the
// fake tty with that node finds them equal.
Tty tty_like(const std::string& name, const std::string& node)
{
    struct stat info;
    if (stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        throw std::runtime_error(node + " is not a character device here");
    return {name, major(info.st_rdev), minor(info.st_rdev)};
}

FakeProc::FakeProc()
{
    // What a real proc holds beside the processes.
    make_dirs(root() + "/sys/kernel");
    write_file(root() + "/uptime", "1.00 1.00\n");
    // Dangles until a process 4242 is added.
    make_link("4242", root() + "/self");
}

void FakeProc::add(long pid, const std::string& comm, const std::vector<std::string>& open_files,
                   unsigned long flags)
{
    std::string folder = root() + "/" + std::to_string(pid);
    make_dirs(folder + "/fd");
    write_file(folder + "/comm", comm + "\n");
    // flags lands in the ninth field, where proc keeps the kernel's process flags. comm may hold
    // spaces or brackets, so a reader has to count fields from the last ")".
    write_file(folder + "/stat", std::to_string(pid) + " (" + comm + ") S 2 0 0 0 -1 " + std::to_string(flags) +
                                     " 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0\n");
    // fds 0..2 are a pipe, a socket and an anonymous inode, as links show them.
    make_link("pipe:[1234]", folder + "/fd/0");
    make_link("socket:[5678]", folder + "/fd/1");
    make_link("anon_inode:[eventfd]", folder + "/fd/2");
    // The first open file becomes fd 3, right after the three links above.
    for (size_t i = 0; i < open_files.size(); i++)
        make_link(open_files[i], folder + "/fd/" + std::to_string(3 + i));
}

void FakeProc::close_off(long pid)
{
    std::string fd = root() + "/" + std::to_string(pid) + "/fd";
    // Mode 0500 shuts out other users; the owner can still list the folder.
    if (chmod(fd.c_str(), 0500) != 0)
        throw std::runtime_error("chmod " + fd + ": " + std::strerror(errno));
    // Lets other users through the root, so that they are refused at fd and not before it.
    chmod(root().c_str(), 0755);
}

FakePortFile::FakePortFile(uint8_t fill, size_t size) : path_(dir_.path() + "/port")
{
    write_file(path_, std::string(size, (char)fill));
}

void FakePortFile::set(uint16_t port, uint8_t value)
{
    // Opened without O_TRUNC, so the other ports keep their bytes. The port number is the offset
    // in the file.
    int fd = open(path_.c_str(), O_WRONLY);
    if (fd < 0 || pwrite(fd, &value, 1, port) != 1)
        throw std::runtime_error("cannot set a byte of " + path_);
    close(fd);
}

// Works on its own copy and returns it. Each channel's block is 8 bytes, of which the first five
// are set and the last three kept. Channel 7 ends at base + 60, so bytes must hold at least base +
// 61.
std::string after_initports(std::string bytes, uint16_t base)
{
    for (int channel = 0; channel < 8; channel++) {
        size_t block = base + 8 * channel;
        bytes[block + 0] = 0x0C;
        bytes[block + 1] = 0x00;
        bytes[block + 2] = (char)0xD1;
        bytes[block + 3] = 0x03;
        bytes[block + 4] = 0x0B;
    }
    return bytes;
}

// The streams are files, not pipes, so the child can write any amount while the parent just waits.
ChildResult run_in_child(const std::function<int()>& body, const std::string& stdin_data, unsigned timeout_s)
{
    int in = temp_file(stdin_data);
    int out = temp_file("");
    int err = temp_file("");
    // Text still buffered here would be copied by fork and written a second time by the child's
    // own flush.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // A body that hangs is ended by SIGALRM, which the caller then sees in result.signal.
        alarm(timeout_s);
        int status = body();
        // _exit does not flush stdio, so without this the body's buffered output would be lost.
        std::fflush(nullptr);
        _exit(status);
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    ChildResult result;
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    result.out = slurp_fd(out);
    result.err = slurp_fd(err);
    close(in);
    close(out);
    close(err);
    return result;
}

}  // namespace linuxfake
