#include "status_area.h"

#include <sys/ioctl.h>

#include "host.h"

namespace varno8::host {

namespace {

std::string number(long long value)
{
    return std::to_string(value);
}

void write_text(int fd, const std::string& text)
{
    write_all(fd, text.data(), text.size());
}

}  // namespace

void StatusArea::draw(const std::vector<std::string>& rows)
{
    int width = 80, height = 24;
    terminal_size(&width, &height);
    std::string out;
    if (shown() && (width != width_ || height != height_)) {
        // Off the old region; the terminal has moved the old rows as it
        // liked, but only ever below the cursor: clear from there.
        out += "\x1b" "7\x1b[r\x1b" "8\x1b[J";
        reserved_ = 0;
    }
    width_ = width;
    height_ = height;
    int wanted = height >= (int)rows.size() + 4 ? (int)rows.size() : height >= 3 ? 1 : 0;
    if (wanted == 0) {
        write_text(fd_, out);
        return;
    }
    if (!shown()) {
        // Make room: index down (scrolling what is there up if need
        // be) and back up, keeping the column, then set the region
        // above the rows. Setting it homes the cursor: save, restore.
        for (int i = 0; i < wanted; i++)
            out += "\x1b" "D";
        out += "\x1b[" + number(wanted) + "A";
        out += "\x1b" "7\x1b[1;" + number(height - wanted) + "r\x1b" "8";
        reserved_ = wanted;
    }
    out += "\x1b" "7";
    for (int i = 0; i < reserved_; i++) {
        std::string row = rows[(size_t)i];
        if ((int)row.size() > width - 1)
            row.resize(width > 1 ? (size_t)(width - 1) : 0);
        out += "\x1b[" + number(height - reserved_ + 1 + i) + ";1H" + row + "\x1b[K";
    }
    out += "\x1b" "8";
    write_text(fd_, out);
}

void StatusArea::take_down()
{
    if (!shown())
        return;
    write_text(fd_, "\x1b" "7\x1b[" + number(height_ - reserved_ + 1) + ";1H\x1b[J\x1b[r\x1b" "8");
    reserved_ = 0;
}

std::string StatusArea::at_line_start(const std::string& text) const
{
    return std::string((size_t)(width_ > 0 ? width_ : 80), ' ') + "\r\x1b[K" + text;
}

size_t StatusArea::row_width() const
{
    int width = width_, height = height_;
    terminal_size(&width, &height);
    return width > 1 ? (size_t)(width - 1) : 0;
}

void StatusArea::terminal_size(int* width, int* height) const
{
    struct winsize size = {};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        *width = size.ws_col;
        *height = size.ws_row;
    }
}

}  // namespace varno8::host
