#pragma once

// Open panels: files or folders to open. Confirming (1) gives the chosen URLs (only the first when
// multiple selection is off) among those the delegate enables; cancelling (0) gives none.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/SavePanel.h"

namespace platform {

class OpenPanel;

// Asked about every URL the panel would accept; a URL it does not enable cannot be chosen.
class OpenPanelDelegate {
public:
    virtual ~OpenPanelDelegate() = default;
    virtual bool panelShouldEnableURL(const OpenPanel& panel, const URL& url) = 0;
};

class OpenPanel : public SavePanel {
public:
    static std::shared_ptr<OpenPanel> make() { return std::make_shared<OpenPanel>(); }

    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool resolvesAliases = true;
    // Absent: every type.
    std::optional<std::vector<std::string>> allowedFileTypes;
    // Held weakly, as the owner of the panel keeps its delegate.
    std::weak_ptr<OpenPanelDelegate> delegate;
    // Shows the accessory view without the user having to disclose it.
    bool isAccessoryViewDisclosed = false;

    const std::vector<URL>& urls() const { return urls_; }

protected:
    std::string kind() const override { return "open"; }
    void apply(const UserResponse& response) override;

private:
    std::vector<URL> urls_;
};

using OpenPanelPtr = std::shared_ptr<OpenPanel>;

}  // namespace platform
