/*
 * Turns an ArchiveListing into the text a preview window shows, and builds that window.
 * summaryLine and listingLines make the strings. makePreviewWindow puts the summary label above a
 * scroll view whose document is a ListingView holding those lines, and hands all three to a
 * PreviewContentView that lays them out again whenever the window is resized. ListingView draws
 * only the rows inside its clip view's visible rect. Its frame is kept at least contentHeight tall
 * so the scroller reaches every line.
 */
#include "PreviewWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/appkit/ClipView.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Text.h"
#include "platform/foundation/PathUtilities.h"

namespace preview {

namespace {

std::string withSeparators(std::size_t number) {
    std::string digits = std::to_string(number), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three:
        // for 1234567 (7 digits) commas go before i=1 and i=4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string items(std::size_t count) { return withSeparators(count) + (count == 1 ? " item" : " items"); }

// Names are shown on one line each: control characters in a hostile name would break the list.
std::string printable(const std::string& name) {
    std::string out;
    // Bytes below 0x20 and DEL become '?'. Bytes of 0x80 and above pass unchanged, so UTF-8 names
    // keep their letters.
    for (char c : name) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return out;
}

constexpr double kWidth = 640, kHeight = 420, kMargin = 12, kSummaryHeight = 20;

// The summary along the top, the list filling the rest, whatever size the user gives the window.
class PreviewContentView : public platform::View {
public:
    platform::ViewPtr summary, scroll;
    std::shared_ptr<ListingView> list;
    void layout() override {
        const platform::Rect bounds = this->bounds();
        const double width = std::max(0.0, bounds.width() - 2 * kMargin);
        const double listHeight = std::max(0.0, bounds.height() - 3 * kMargin - kSummaryHeight);
        // With y counted from the bottom edge, this pins the summary to the top: in a 640×420
        // window it sits at y = 420 − 12 − 20 = 388.
        if (summary) summary->setFrame({kMargin, bounds.height() - kMargin - kSummaryHeight, width, kSummaryHeight});
        if (scroll) scroll->setFrame({kMargin, kMargin, width, listHeight});
        // The list is never shorter than the scroll area, so its background fills it. When it is
        // taller, the scroll view scrolls.
        if (list) list->setFrameSize({width, std::max(listHeight, list->contentHeight())});
    }
};

}  // namespace

std::string summaryLine(const ArchiveListing& listing) {
    std::string count;
    // Empty only when nothing was counted and nothing went wrong. A problem with zero entries
    // falls through and is returned alone below.
    if (listing.totalEntries == 0 && !listing.problem) return "The archive is empty.";
    // Fewer entries kept than counted, e.g. 10,000 of 12,345, gives "10,000 of 12,345 items
    // shown". "at least" goes before the total when it is only a lower bound.
    if (listing.totalEntries > listing.entries.size())
        count = withSeparators(listing.entries.size()) + " of " + (listing.countIsLowerBound ? "at least " : "") +
                items(listing.totalEntries) + " shown";
    else
        count = items(listing.totalEntries);
    // With a problem, the count says how far reading got ("<problem> 3 items read."). The
    // encryption note below appears only when there is no problem.
    if (listing.problem) return listing.totalEntries ? *listing.problem + " " + count + " read." : *listing.problem;
    if (listing.hasEncryptedEntries) return count + ". Some items are encrypted: their contents need a password.";
    return count;
}

std::vector<std::string> listingLines(const ArchiveListing& listing) {
    std::vector<std::string> lines;
    lines.reserve(listing.entries.size() + 1);
    char columns[96];
    for (const auto& entry : listing.entries) {
        // Folders show "--" and files without a known size show a blank column.
        std::string size = entry.isDirectory ? "--" : entry.size ? formatSize(*entry.size) : "";
        std::string date = entry.modified ? formatDate(*entry.modified) : "";
        // Size is right-aligned in 10 columns and date left-aligned in 16, so in the monospaced
        // font every name starts in the same column. snprintf cuts anything past 95 characters.
        std::snprintf(columns, sizeof columns, "%10s  %-16s  ", size.c_str(), date.c_str());
        std::string line = columns + printable(entry.name);
        if (entry.isDirectory && !entry.name.ends_with('/')) line += '/';
        lines.push_back(std::move(line));
    }
    // A closing line counts what was left out, e.g. 12,345 − 10,000 gives "and 2,345 more".
    if (listing.totalEntries > listing.entries.size())
        lines.push_back("and " + std::string(listing.countIsLowerBound ? "at least " : "") +
                        withSeparators(listing.totalEntries - listing.entries.size()) + " more");
    return lines;
}

// Rounded up to whole points, so each row's top, kInset + i × row, is whole too.
double ListingView::rowHeight() const { return std::ceil(platform::lineHeight(font)); }

void ListingView::draw(platform::GraphicsContext& context, const platform::Rect&) {
    using namespace platform;
    const Rect bounds = this->bounds();
    context.fillRect(bounds, Color::controlBackground());
    // The part in sight: the clip view's, when the list scrolls in one.
    Rect visible = bounds;
    // Outside a ClipView the whole bounds count as visible, and every row is drawn.
    if (auto clip = std::dynamic_pointer_cast<ClipView>(superview())) visible = clip->documentVisibleRect();
    const double row = rowHeight();
    // A zero row height would divide by zero in the row range below.
    if (row <= 0 || lines.empty()) return;
    // The view is flipped, so row i starts at y = kInset + i × row. With row 15 and visible y
    // 300..600: first = floor(296/15) = 19, last = ceil(596/15) = 40.
    auto first = static_cast<std::size_t>(std::max(0.0, std::floor((visible.minY() - kInset) / row)));
    auto last = static_cast<std::size_t>(std::max(0.0, std::ceil((visible.maxY() - kInset) / row)));
    TextLayoutOptions options;
    options.maxLines = 1;
    options.lineBreak = LineBreakMode::ByTruncatingTail;
    // The loop also stops at the end of lines, so a last index past it is harmless.
    for (std::size_t i = first; i < lines.size() && i <= last; ++i)
        context.drawText(lines[i], {kInset, kInset + static_cast<double>(i) * row, bounds.width() - 2 * kInset, row},
                         font, Color::textColor(), options);
}

PreviewWindow makePreviewWindow(const ArchiveListing& listing) {
    using namespace platform;
    PreviewWindow preview;
    preview.window =
        Window::make({0, 0, kWidth, kHeight}, WindowStyleMask::Titled | WindowStyleMask::Closable |
                                                  WindowStyleMask::Miniaturizable | WindowStyleMask::Resizable);
    preview.window->title = "Preview — " + lastPathComponent(listing.path);
    preview.window->minSize = {320, 200};

    // The frames set here are the ones layout computes for 640×420, so the views are placed before
    // any layout pass runs.
    auto content = View::make<PreviewContentView>({0, 0, kWidth, kHeight});
    preview.summary = TextField::labelWithString(summaryLine(listing));
    preview.summary->setFrame({kMargin, kHeight - kMargin - kSummaryHeight, kWidth - 2 * kMargin, kSummaryHeight});
    content->addSubview(preview.summary);

    double listHeight = kHeight - 3 * kMargin - kSummaryHeight;
    auto scroll = View::make<ScrollView>({kMargin, kMargin, kWidth - 2 * kMargin, listHeight});
    scroll->hasVerticalScroller = true;
    scroll->autohidesScrollers = true;
    scroll->borderType = BorderType::Line;
    preview.list = View::make<ListingView>();
    preview.list->font = Font::monospacedSystemFont(12);
    preview.list->lines = listingLines(listing);
    preview.list->setFrame({0, 0, kWidth - 2 * kMargin, std::max(listHeight, preview.list->contentHeight())});
    scroll->setDocumentView(preview.list);
    content->addSubview(scroll);
    // The content view keeps the three views so layout can resize them.
    content->summary = preview.summary;
    content->scroll = scroll;
    content->list = preview.list;
    preview.window->setContentView(content);
    return preview;
}

}  // namespace preview
