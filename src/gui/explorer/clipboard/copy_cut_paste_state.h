#pragma once

#include <optional>

// What the main window's key handler tells the explorer views about the clipboard keys.
struct CopyCutPasteState {
    bool isCopyPressed = false;
    bool isCutPressed = false;
    bool isPastePressed = false;
    // A copy or cut by key has put entries on the clipboard.
    bool isCopyWaiting = false;

    CopyCutPasteState copyWith(std::optional<bool> copyPressed = {},
                               std::optional<bool> cutPressed = {},
                               std::optional<bool> pastePressed = {},
                               std::optional<bool> copyWaiting = {}) const {
        return {copyPressed.value_or(isCopyPressed), cutPressed.value_or(isCutPressed),
                pastePressed.value_or(isPastePressed), copyWaiting.value_or(isCopyWaiting)};
    }
    bool anyPressed() const { return isCopyPressed || isCutPressed || isPastePressed; }
    bool operator==(const CopyCutPasteState &) const = default;
};
