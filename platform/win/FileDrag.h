// A drag of files from another program over one of our windows, as the
// window system reports it: entering, each position, leaving, the drop.
// Both backends read the dragged list the same way (ReadDraggedUriList, UriList.h),
// so a headless test injects exactly what an X11 drop delivers.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct FileDragInput {
    enum class Kind { Enter,
                      Over,
                      Leave,
                      Drop };
    Kind kind = Kind::Over;
    // Client pixels of the window.
    int x = 0;
    int y = 0;
    // kInput* modifier and button bits held (WindowInput.h).
    unsigned modifiers = 0;
    // The dragged data offers a file list (it may still be empty when every
    // entry was skipped).
    bool hasFiles = false;
    // Local file paths as the system names them (UTF-8), in the list's order.
    std::vector<std::string> paths;
    // The dragged data offers plain text instead, kept as its bytes.
    bool hasText = false;
    std::string text;
};

// Answers the drop effect: 1 (copy) when the window takes the files, else 0.
// A drop's answer tells whether the files were used.
using FileDragHandler = std::function<int(const FileDragInput&)>;
