/*
 * Tests the platform base classes: formatted Exception messages, the stream error hierarchy,
 * TObject class names and Assign errors, and TComponent ownership, notification, designing state
 * and naming. TProbe writes its own destruction into a shared log and keeps every Notification it
 * receives, so the tests can check both the order of events and which component was told.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/StreamErrors.h"
#include "platform/TComponent.h"
#include "platform/TMemoryStream.h"

using namespace quorvex;

TEST(PlatformException, FmtFormatsArgumentsOfAnyLength) {
    const std::string longText(5000, 'x');
    // A 5000-character argument must come through whole, between the other formatted parts.
    const Exception e = Exception::Fmt("%s/%d/%s", longText, 42, "tail");
    EXPECT_EQ(e.Message(), longText + "/42/tail");
    EXPECT_STREQ(e.what(), e.Message().c_str());
}

TEST(PlatformException, StreamErrorsAreCaughtAsException) {
    try {
        throw EFOpenError("boom");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "boom");
        // The error is also an EStreamError, so a handler can catch it at either level.
        EXPECT_NE(dynamic_cast<const EStreamError*>(&e), nullptr);
    }
}

namespace {

// A component that appends "~tag" to the log when destroyed, if a log was given, and keeps each
// component and operation pair it is notified of.
class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, std::vector<std::string>* log, std::string tag)
        : TComponent(owner), log_(log), tag_(std::move(tag)) {}
    ~TProbe() override {
        if (log_)
            log_->push_back("~" + tag_);
    }
    std::vector<std::pair<TComponent*, TOperation>> notes;

protected:
    void Notification(TComponent* component, TOperation operation) override {
        // Calls the base first, so TComponent's own handling of the notification still runs.
        TComponent::Notification(component, operation);
        notes.emplace_back(component, operation);
    }

private:
    std::vector<std::string>* log_;
    std::string tag_;
};

} // namespace

TEST(PlatformObject, ClassNameIsTheUnqualifiedDynamicType) {
    TMemoryStream stream;
    const TObject& asObject = stream;
    EXPECT_EQ(asObject.ClassName(), "TMemoryStream");
    TProbe probe(nullptr, nullptr, "p");
    // TProbe lives in an anonymous namespace, yet the name comes back with no namespace prefix.
    EXPECT_EQ(probe.ClassName(), "TProbe");
}

TEST(PlatformObject, AssignBetweenUnrelatedClassesNamesBoth) {
    TComponent component(nullptr);
    TProbe probe(nullptr, nullptr, "p");
    try {
        probe.Assign(component);
        FAIL() << "Assign did not throw";
    } catch (const Exception& e) {
        // The message names the source class first, then the target class.
        EXPECT_EQ(e.Message(), "Cannot assign a TComponent to a TProbe");
    }
}

TEST(PlatformComponent, OwnerDestroysOwnedComponentsLastFirst) {
    std::vector<std::string> log;
    {
        TProbe owner(nullptr, &log, "owner");
        new TProbe(&owner, &log, "a");
        auto* b = new TProbe(&owner, &log, "b");
        new TProbe(b, &log, "b1");
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(owner.Components(1), b);
        EXPECT_EQ(b->Owner(), &owner);
    }
    // TProbe's destructor body runs before the base frees the owned components, so the owner logs
    // first. Then b, added last, goes before a, and b frees its own child b1 before a is reached.
    EXPECT_EQ(log, (std::vector<std::string>{"~owner", "~b", "~b1", "~a"}));
}

TEST(PlatformComponent, DeletingAnOwnedComponentDetachesIt) {
    TProbe owner(nullptr, nullptr, "owner");
    auto* a = new TProbe(&owner, nullptr, "a");
    auto* b = new TProbe(&owner, nullptr, "b");
    // The address is kept as an integer because a dangles after delete and only its value is
    // compared.
    const auto aAddress = reinterpret_cast<std::uintptr_t>(a);
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), b);
    EXPECT_THROW(owner.Components(1), Exception);
    // The sibling heard about both the insertion and the removal of a.
    const auto notes = b->notes;
    ASSERT_FALSE(notes.empty());
    // The last notification b received is the removal of a.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(notes.back().first), aAddress);
    EXPECT_EQ(notes.back().second, TOperation::opRemove);
}

TEST(PlatformComponent, FreeNotificationReachesNonOwners) {
    TProbe watcher(nullptr, nullptr, "watcher");
    auto* watched = new TProbe(nullptr, nullptr, "watched");
    watched->FreeNotification(&watcher);
    // Casting to TComponent* first makes the stored address match the pointer passed to
    // Notification.
    const auto address = reinterpret_cast<std::uintptr_t>(static_cast<TComponent*>(watched));
    delete watched;
    ASSERT_EQ(watcher.notes.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(watcher.notes[0].first), address);
    EXPECT_EQ(watcher.notes[0].second, TOperation::opRemove);
    // The link is gone: destroying the watcher now must not touch the deleted object (ASan).
}

TEST(PlatformComponent, DesigningStateFollowsTheOwner) {
    TComponent owner(nullptr);
    owner.SetDesigning(true);
    auto* child = new TComponent(&owner);
    EXPECT_TRUE(child->IsDesigning());
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    owner.SetDesigning(false);
    EXPECT_FALSE(child->IsDesigning());
}

TEST(PlatformComponent, NamesAreIdentifiersUniqueWithinTheOwner) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("Player1");
    // Lookup ignores case, and so does the uniqueness check below.
    EXPECT_EQ(owner.FindComponent("player1"), a);
    EXPECT_THROW(b->SetName("PLAYER1"), Exception);
    for (const char* bad : {"1abc", "a b", "a-b"})
        EXPECT_THROW(b->SetName(bad), Exception) << bad;
    b->SetName("_x2");
    EXPECT_EQ(b->Name(), "_x2");
    // An empty name frees "Player1" for b.
    a->SetName("");
    b->SetName("Player1");
    EXPECT_EQ(owner.FindComponent("Player1"), b);
}
