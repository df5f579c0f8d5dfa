#include "platform/appkit/XInput.h"

#include <cstdlib>

#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XKeyboard.h"

namespace platform {

namespace {

// The server's timestamps are milliseconds; the toolkit's are seconds.
double seconds(xcb_timestamp_t time) { return static_cast<double>(time) / 1000.0; }

// The size of the window's inside, which is its content view.
Size insideSize(const Window& window) {
    const auto& content = window.contentView();
    return content ? content->bounds().size : Size{};
}

// A point of the X window (origin top-left, y down) in the window's own coordinates (y up).
Point windowPoint(const Window& window, int x, int y) {
    const auto& content = window.contentView();
    if (!content) return {static_cast<double>(x), static_cast<double>(y)};
    Rect bounds = content->bounds();
    Point inView{bounds.origin.x + x,
                 content->isFlipped() ? bounds.origin.y + y : bounds.origin.y + bounds.size.height - y};
    return content->convertPointTo(inView, nullptr);
}

bool inside(const Window& window, int x, int y) {
    Size size = insideSize(window);
    return x >= 0 && y >= 0 && x < size.width && y < size.height;
}

// The modifier a modifier key changes; none for keys such as Num Lock.
std::optional<ModifierFlag> modifierOfKey(KeyCode key) {
    switch (key) {
        case KeyCodes::Shift:
        case KeyCodes::RightShift: return ModifierFlag::Shift;
        case KeyCodes::Control:
        case KeyCodes::RightControl: return ModifierFlag::Control;
        case KeyCodes::Option:
        case KeyCodes::RightOption: return ModifierFlag::Option;
        case KeyCodes::Command:
        case KeyCodes::RightCommand: return ModifierFlag::Command;
        case KeyCodes::CapsLock: return ModifierFlag::CapsLock;
        case KeyCodes::Function: return ModifierFlag::Function;
        default: return std::nullopt;
    }
}

// The event a held button turns a motion into.
EventType motionType(std::uint16_t state) {
    if (state & XCB_BUTTON_MASK_1) return EventType::LeftMouseDragged;
    if (state & XCB_BUTTON_MASK_3) return EventType::RightMouseDragged;
    if (state & XCB_BUTTON_MASK_2) return EventType::OtherMouseDragged;
    return EventType::MouseMoved;
}

// Focus and crossing that only happen because a grab starts or ends (a hot key, the window manager
// taking a click) do not move the keyboard or the pointer.
bool causedByGrab(std::uint8_t mode) { return mode == XCB_NOTIFY_MODE_GRAB || mode == XCB_NOTIFY_MODE_UNGRAB; }

}  // namespace

XInputTranslator& XInputTranslator::shared() {
    static XInputTranslator translator;
    return translator;
}

std::vector<EventPtr> XInputTranslator::translate(const xcb_generic_event_t* event, const Window& window,
                                                  XKeyboard* keyboard) {
    if (!event) return {};
    std::vector<EventPtr> out;
    auto add = [&](EventPtr e) {
        if (e) out.push_back(std::move(e));
    };
    switch (event->response_type & 0x7F) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            if (keyboard)
                add(translateKey(*reinterpret_cast<const xcb_key_press_event_t*>(event),
                                 (event->response_type & 0x7F) == XCB_KEY_PRESS, *keyboard));
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            add(translateButton(*reinterpret_cast<const xcb_button_press_event_t*>(event),
                                (event->response_type & 0x7F) == XCB_BUTTON_PRESS, window));
            break;
        case XCB_MOTION_NOTIFY: {
            const auto& motion = *reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            auto e = Event::mouseEvent(motionType(motion.state), windowPoint(window, motion.event_x, motion.event_y),
                                       XKeyboard::flagsOfXState(motion.state), 0);
            // The platform reports drag movement with y growing downward, as X does.
            e->setDelta(motion.event_x - pointerX_, motion.event_y - pointerY_);
            e->timestamp = seconds(motion.time);
            pointerX_ = motion.event_x;
            pointerY_ = motion.event_y;
            add(std::move(e));
            break;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            // Tracking areas decide entering and leaving from where the pointer is: a crossing is a
            // move to the new place, outside the window for a leave.
            const auto& crossing = *reinterpret_cast<const xcb_enter_notify_event_t*>(event);
            bool enter = (event->response_type & 0x7F) == XCB_ENTER_NOTIFY;
            if (crossing.detail == XCB_NOTIFY_DETAIL_INFERIOR || (!enter && causedByGrab(crossing.mode))) break;
            int x = crossing.event_x, y = crossing.event_y;
            if (!enter && inside(window, x, y)) x = y = -1;
            auto e = Event::mouseEvent(EventType::MouseMoved, windowPoint(window, x, y),
                                       XKeyboard::flagsOfXState(crossing.state), 0);
            e->timestamp = seconds(crossing.time);
            pointerX_ = x;
            pointerY_ = y;
            add(std::move(e));
            break;
        }
        default: break;
    }
    return out;
}

EventPtr XInputTranslator::translateKey(const xcb_key_press_event_t& event, bool press, XKeyboard& keyboard) {
    // A release carries the text its key types, as a press does, but never takes part in composing.
    XKeyboard::Key key = keyboard.translate(event.detail, event.state, true, press);
    if (!key.keyCode) return nullptr;
    bool repeat = press && keysDown_[event.detail];
    keysDown_[event.detail] = press;
    EventPtr e;
    if (key.isModifier) {
        // The flags after the change: the event's state is the one before the key.
        ModifierFlags flags = key.flags;
        if (auto modifier = modifierOfKey(*key.keyCode)) {
            if (*modifier == ModifierFlag::CapsLock) {
                if (press && !flags.contains(ModifierFlag::CapsLock)) flags |= ModifierFlag::CapsLock;
            } else if (press) {
                flags |= *modifier;
            } else {
                flags -= *modifier;
            }
        }
        if (repeat) return nullptr;  // a held modifier changes nothing more
        e = Event::keyEvent(EventType::FlagsChanged, *key.keyCode, flags);
    } else {
        e = Event::keyEvent(press ? EventType::KeyDown : EventType::KeyUp, *key.keyCode, key.flags,
                            std::move(key.characters), repeat);
        e->setCharactersIgnoringModifiers(std::move(key.charactersIgnoringModifiers));
    }
    e->timestamp = seconds(event.time);
    return e;
}

EventPtr XInputTranslator::translateButton(const xcb_button_press_event_t& event, bool press, const Window& window) {
    Point location = windowPoint(window, event.event_x, event.event_y);
    ModifierFlags flags = XKeyboard::flagsOfXState(event.state);
    pointerX_ = event.event_x;
    pointerY_ = event.event_y;
    // Buttons 4 to 7 are the wheel's steps: up, down, left, right. Each press is one line.
    if (event.detail >= 4 && event.detail <= 7) {
        if (!press) return nullptr;
        double dx = event.detail == 6 ? 1 : event.detail == 7 ? -1 : 0;
        double dy = event.detail == 4 ? 1 : event.detail == 5 ? -1 : 0;
        auto e = Event::scrollEvent(dx, dy, false, flags, location);
        e->timestamp = seconds(event.time);
        return e;
    }
    EventType type;
    switch (event.detail) {
        case 1: type = press ? EventType::LeftMouseDown : EventType::LeftMouseUp; break;
        case 3: type = press ? EventType::RightMouseDown : EventType::RightMouseUp; break;
        default:
            if (event.detail == 0) return nullptr;
            type = press ? EventType::OtherMouseDown : EventType::OtherMouseUp;
            break;
    }
    std::size_t slot = event.detail < pressCount_.size() ? event.detail : 0;
    int count = pressCount_[slot] > 0 ? pressCount_[slot] : 1;
    if (press) {
        const Press& last = lastPress_;
        bool series = last.count > 0 && last.button == event.detail && last.window == window.windowNumber() &&
                      static_cast<std::uint32_t>(event.time - last.time) <= kDoubleClickMilliseconds &&
                      std::abs(event.event_x - last.x) <= kDoubleClickDistance &&
                      std::abs(event.event_y - last.y) <= kDoubleClickDistance;
        count = series ? last.count + 1 : 1;
        lastPress_ = {event.detail, window.windowNumber(), event.time, event.event_x, event.event_y, count};
        pressCount_[slot] = count;
    }
    auto e = Event::mouseEvent(type, location, flags, count);
    e->timestamp = seconds(event.time);
    return e;
}

void deliverXInputEvent(const xcb_generic_event_t* event, Window& window) {
    if (!event) return;
    auto self = window.sharedFromThis<Window>();
    std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        const auto& focus = *reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // The focus moving between the window and its own children, or following the pointer in
        // the root, says nothing about the window's keyboard.
        if (causedByGrab(focus.mode) || focus.detail == XCB_NOTIFY_DETAIL_INFERIOR ||
            focus.detail == XCB_NOTIFY_DETAIL_POINTER)
            return;
        if (type == XCB_FOCUS_IN)
            self->makeKeyWindow();
        else
            self->resignKeyWindow();
        return;
    }
    bool key = type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE;
    for (auto& e : XInputTranslator::shared().translate(event, *self, key ? XKeyboard::shared() : nullptr)) {
        e->setWindow(self);
        Window::dispatchApplicationEvent(e);
    }
}

}  // namespace platform
