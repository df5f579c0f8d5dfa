// The root object: associated storage that lives and dies with its object, weakly associated objects,
// actions by name (which may replace themselves while running), descriptions, and hook points.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

using platform::Object;
using platform::ObjectPtr;

namespace {

// A concrete subclass, so tests can create objects with make_shared and look for a known name in
// className().
class Sample : public Object {};

// Runs `onDestroy` when it goes, so a test sees when storage lets go of a value.
struct Tracer {
    // Called from the destructor. Tests use it to count releases, or to touch the owning object
    // while a stored value is being released.
    std::function<void()> onDestroy;
    explicit Tracer(std::function<void()> destroy) : onDestroy(std::move(destroy)) {}
    // No copies, so each Tracer's callback runs once, when the single shared instance is
    // destroyed.
    Tracer(const Tracer&) = delete;
    ~Tracer() {
        if (onDestroy) onDestroy();
    }
};

// Only the addresses of these constants serve as keys (&kValueKey and so on), so each variable is
// a separate key whatever it holds.
const char kValueKey = 0;
const char kOtherKey = 0;
const char kWeakKey = 0;

}  // namespace

TEST(Object, AssociatedValuesAreKeptPerKeyAndDieWithTheObject) {
    int destroyed = 0;
    {
        auto object = std::make_shared<Sample>();
        EXPECT_FALSE(object->hasAssociated(&kValueKey));
        EXPECT_EQ(object->associated<int>(&kValueKey), nullptr);

        object->setAssociated(&kValueKey, 42);
        object->setAssociated(&kOtherKey, std::string("other"));
        ASSERT_NE(object->associated<int>(&kValueKey), nullptr);
        EXPECT_EQ(*object->associated<int>(&kValueKey), 42);
        EXPECT_EQ(*object->associated<std::string>(&kOtherKey), "other");
        // Asked for as another type, a stored value is absent rather than reinterpreted.
        EXPECT_EQ(object->associated<double>(&kValueKey), nullptr);

        // The first Tracer adds 1 and the second adds 10. The final 11 therefore shows each was
        // released exactly once: the first on replacement, the second when the object went.
        object->setAssociated(&kValueKey, std::make_shared<Tracer>([&] { ++destroyed; }));
        EXPECT_EQ(destroyed, 0);
        // Replacing a value releases the old one at once.
        object->setAssociated(&kValueKey, std::make_shared<Tracer>([&] { destroyed += 10; }));
        EXPECT_EQ(destroyed, 1);
        object->removeAssociated(&kOtherKey);
        EXPECT_FALSE(object->hasAssociated(&kOtherKey));
        EXPECT_TRUE(object->hasAssociated(&kValueKey));
    }
    // The object took its remaining value with it.
    EXPECT_EQ(destroyed, 11);
}

// The partner is returned while another owner holds it and null once the last reference goes. A
// key never set on this object also gives null.
TEST(Object, WeaklyAssociatedObjectsAreNotKeptAlive) {
    auto object = std::make_shared<Sample>();
    auto partner = std::make_shared<Sample>();
    object->setAssociatedWeak(&kWeakKey, partner);
    EXPECT_EQ(object->associatedWeak<Sample>(&kWeakKey), partner);
    partner.reset();
    EXPECT_EQ(object->associatedWeak<Sample>(&kWeakKey), nullptr);
    EXPECT_EQ(object->associatedWeak<Sample>(&kValueKey), nullptr);
}

TEST(Object, AValueWhoseDestructorTouchesTheStorageIsReleasedSafely) {
    auto object = std::make_shared<Sample>();
    Object* raw = object.get();
    // Replacing this Tracer runs its destructor, which writes to the same object's storage. The
    // nested write must land (kOtherKey ends as 7) and the replacement must still complete.
    object->setAssociated(&kValueKey, std::make_shared<Tracer>([raw] { raw->setAssociated(&kOtherKey, 7); }));
    object->setAssociated(&kValueKey, 1);
    ASSERT_NE(object->associated<int>(&kOtherKey), nullptr);
    EXPECT_EQ(*object->associated<int>(&kOtherKey), 7);
    object->removeAllAssociated();
    EXPECT_FALSE(object->hasAssociated(&kValueKey));
}

// perform answers whether an action of that exact name exists, so "clicked" does not match
// "clicked:". Called without a sender, the action receives null.
TEST(Object, ActionsArePerformedByNameWithTheirSender) {
    auto object = std::make_shared<Sample>();
    auto sender = std::make_shared<Sample>();
    EXPECT_FALSE(object->respondsTo("clicked:"));
    EXPECT_FALSE(object->perform("clicked:", sender));

    std::vector<ObjectPtr> senders;
    object->defineAction("clicked:", [&](const ObjectPtr& from) { senders.push_back(from); });
    EXPECT_TRUE(object->respondsTo("clicked:"));
    EXPECT_FALSE(object->respondsTo("clicked"));
    EXPECT_TRUE(object->perform("clicked:", sender));
    EXPECT_TRUE(object->perform("clicked:"));
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders[0], sender);
    EXPECT_EQ(senders[1], nullptr);
}

TEST(Object, AnActionMayReplaceItselfWhileRunning) {
    auto object = std::make_shared<Sample>();
    std::vector<std::string> calls;
    // Redefining "step" inside its own running body must not cut the call short. The old body
    // finishes ("first, still running"), and the new one is used only from the next perform.
    object->defineAction("step", [&, raw = object.get()](const ObjectPtr&) {
        calls.push_back("first");
        raw->defineAction("step", [&](const ObjectPtr&) { calls.push_back("second"); });
        calls.push_back("first, still running");
    });
    EXPECT_TRUE(object->perform("step"));
    EXPECT_TRUE(object->perform("step"));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first, still running", "second"}));
}

// className() is only required to contain "Sample". description() must have the form "<name:
// 0x…>", and two distinct live objects must have different identities.
TEST(Object, DescriptionsNameTheClassAndTheIdentity) {
    auto object = std::make_shared<Sample>();
    const std::string name = object->className();
    EXPECT_NE(name.find("Sample"), std::string::npos) << name;
    const std::string description = object->description();
    EXPECT_EQ(description.front(), '<');
    EXPECT_EQ(description.back(), '>');
    EXPECT_NE(description.find(name + ": 0x"), std::string::npos) << description;
    EXPECT_NE(object->identity(), std::make_shared<Sample>()->identity());
}

// run() on an empty point does nothing. Once handlers are added, each gets the same arguments, in
// the order they were added.
TEST(HookPoint, HooksRunInTheOrderTheyWereAdded) {
    platform::HookPoint<int, const std::string&> point;
    EXPECT_TRUE(point.empty());
    point.run(1, "nobody listens");
    std::vector<std::string> seen;
    point.add([&](int n, const std::string& text) { seen.push_back("a" + std::to_string(n) + text); });
    point.add([&](int n, const std::string& text) { seen.push_back("b" + std::to_string(n) + text); });
    EXPECT_FALSE(point.empty());
    point.run(2, "x");
    EXPECT_EQ(seen, (std::vector<std::string>{"a2x", "b2x"}));
}
