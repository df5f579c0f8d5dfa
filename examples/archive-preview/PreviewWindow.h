#pragma once

// The window that shows one archive: its title names the archive ("Preview — a.zip"), a line above
// says how many items it holds (or what went wrong), and a scrolling list shows each item's size,
// modification date and name.

#include <memory>
#include <string>
#include <vector>

#include "ArchiveListing.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

namespace preview {

// The line above the list: "3 items", "10,000 of 12,345 items shown", "The archive is damaged: ...".
std::string summaryLine(const ArchiveListing& listing);
// The list, one line per item: size, date, name (folders end in "/"), then "and N more" when not
// every item is listed.
std::vector<std::string> listingLines(const ArchiveListing& listing);

// The list as a scroll view's document: one line of text per row, and only the rows in sight are
// drawn, so ten thousand rows cost no more to show than thirty.
class ListingView : public platform::View {
public:
    std::vector<std::string> lines;
    platform::FontPtr font;
    static constexpr double kInset = 4;
    double rowHeight() const;
    // The height that shows every line.
    double contentHeight() const { return static_cast<double>(lines.size()) * rowHeight() + 2 * kInset; }
    bool isFlipped() const override { return true; }
    void draw(platform::GraphicsContext& context, const platform::Rect& dirtyRect) override;
};

struct PreviewWindow {
    platform::WindowPtr window;
    platform::TextFieldPtr summary;
    std::shared_ptr<ListingView> list;
};

PreviewWindow makePreviewWindow(const ArchiveListing& listing);

}  // namespace preview
