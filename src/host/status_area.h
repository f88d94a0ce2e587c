// A few rows kept at the foot of a terminal, below a scrolling region
// that holds everything else: the program's own lines, another's messages,
// a password prompt, anything another program writes. Others' text
// scrolls within the region and is never drawn over. Each frame is one
// write() (the terminal takes one write whole, not cut into by another
// writer's): save the cursor, draw the rows below the region, restore the
// cursor, so others go on writing where they were. The rows are cut to the
// terminal's width, which is asked for at every frame: a resize is
// followed at the next frame.
#ifndef VARNO8_HOST_STATUS_AREA_H
#define VARNO8_HOST_STATUS_AREA_H

#include <cstddef>
#include <string>
#include <vector>

namespace varno8::host {

class StatusArea {
public:
    // On the terminal fd (standard error, say).
    explicit StatusArea(int fd) : fd_(fd) {}

    // Whether the rows are at the foot of the screen now.
    bool shown() const { return reserved_ > 0; }

    // Draws rows at the foot, making room first (as many as the terminal
    // has room for: all, one or none).
    void draw(const std::vector<std::string>& rows);

    // Clears the rows and gives the whole screen back.
    void take_down();

    // Text for the region at the cursor, starting on a line of its own:
    // a line ends first if the cursor is not at its start (a prompt, a
    // message cut short). Spaces to the width wrap only from within a
    // line; the carriage return then brings the cursor to the start of
    // its line, and the spaces are cleared.
    std::string at_line_start(const std::string& text) const;

    // The columns a row may fill now: the terminal's width less the last
    // column, where the cursor would wrap.
    size_t row_width() const;

private:
    void terminal_size(int* width, int* height) const;

    int fd_;
    int reserved_ = 0;  // rows kept at the foot, 0 when none
    int width_ = 80, height_ = 24;
};

}  // namespace varno8::host

#endif
