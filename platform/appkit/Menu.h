#pragma once

// Menus: items with a title, a key equivalent (a one-character text; an upper-case letter implies
// Shift), a modifier mask (Command by default), an action and an optional submenu. The application
// holds its main menu.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/runtime/Object.h"

namespace platform {

class Menu;
class MenuItem;
using MenuPtr = std::shared_ptr<Menu>;
using MenuItemPtr = std::shared_ptr<MenuItem>;

class MenuItem : public Object {
public:
    static MenuItemPtr make(std::string title, std::string action = {}, std::string keyEquivalent = {},
                            ModifierFlags keyEquivalentModifierMask = ModifierFlag::Command);
    static MenuItemPtr separator();

    std::string title;
    std::string action;
    std::string keyEquivalent;
    ModifierFlags keyEquivalentModifierMask = ModifierFlag::Command;
    bool isEnabled = true;
    bool isSeparatorItem = false;
    const MenuPtr& submenu() const { return submenu_; }
    void setSubmenu(const MenuPtr& submenu) { submenu_ = submenu; }
    bool hasSubmenu() const { return submenu_ != nullptr; }

private:
    MenuPtr submenu_;
};

class Menu : public Object {
public:
    static MenuPtr make(std::string title = {});
    std::string title;
    const std::vector<MenuItemPtr>& itemArray() const { return items_; }
    void addItem(const MenuItemPtr& item);
    MenuItemPtr addItem(std::string title, std::string action, std::string keyEquivalent);
    void removeAllItems() { items_.clear(); }
    std::size_t numberOfItems() const { return items_.size(); }

private:
    std::vector<MenuItemPtr> items_;
};

// The application's main menu (null until one is set); kept with the shared application object.
MenuPtr mainMenu();
void setMainMenu(const MenuPtr& menu);

}  // namespace platform
