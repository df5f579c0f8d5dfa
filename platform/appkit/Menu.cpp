/*
 * Builds menu items and menus, and stores the application's main menu as a value associated with
 * the shared Application object, keyed by the address of a private constant.
 */
#include "platform/appkit/Menu.h"

#include "platform/appkit/Application.h"

namespace platform {

MenuItemPtr MenuItem::make(std::string title, std::string action, std::string keyEquivalent,
                           ModifierFlags keyEquivalentModifierMask) {
    auto item = std::make_shared<MenuItem>();
    item->title = std::move(title);
    item->action = std::move(action);
    item->keyEquivalent = std::move(keyEquivalent);
    item->keyEquivalentModifierMask = keyEquivalentModifierMask;
    return item;
}

MenuItemPtr MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->isSeparatorItem = true;
    // Separators are disabled and carry no modifiers, so they cannot be chosen.
    item->isEnabled = false;
    item->keyEquivalentModifierMask = {};
    return item;
}

MenuPtr Menu::make(std::string title) {
    auto menu = std::make_shared<Menu>();
    menu->title = std::move(title);
    return menu;
}

void Menu::addItem(const MenuItemPtr& item) {
    // Null items are ignored.
    if (item) items_.push_back(item);
}

MenuItemPtr Menu::addItem(std::string title, std::string action, std::string keyEquivalent) {
    // Items built this way get the default Command modifier mask.
    auto item = MenuItem::make(std::move(title), std::move(action), std::move(keyEquivalent));
    items_.push_back(item);
    return item;
}

namespace {
// Only the address matters: it is a key no other code can reuse, and the stored value is never
// read.
const char kMainMenuKey = 0;
}

MenuPtr mainMenu() {
    const MenuPtr* menu = Application::shared()->associated<MenuPtr>(&kMainMenuKey);
    // Null while no main menu has been set.
    return menu ? *menu : nullptr;
}

void setMainMenu(const MenuPtr& menu) { Application::shared()->setAssociated(&kMainMenuKey, menu); }

}  // namespace platform
