#pragma once

#include <cstdint>
#include <optional>

namespace gleaner {

// The PC's keyboard and its break key, as the report layer uses them.
class PcKeyboard {
public:
    virtual ~PcKeyboard() = default;

    // False where no one looks at a page (plain output): the page pause then does nothing.
    virtual bool showsPages() const = 0;
    // Waits for one keystroke and answers its character byte (0 for an extended key);
    // answers nothing when a break request is pending or arrives during the wait.
    virtual std::optional<std::uint8_t> readKey() = 0;
    // Whether the break key has been pressed and not yet acted on.
    virtual bool breakRequested() const = 0;
    // Discards every waiting keystroke.
    virtual void drainKeys() = 0;
    // Whether the break key was pressed again while a break was pending: stop at once.
    virtual bool stopRequested() const = 0;
};

}  // namespace gleaner
