// CComInit leaves only the apartment it entered: a thread that already belongs to the
// multithreaded apartment keeps it.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "ReplyDom.h"

namespace {

// Each case runs on a thread of its own, which starts outside every apartment.
template <typename Body>
void OnNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(ComApartment, KeepsAMultithreadedApartmentItDidNotEnter) {
    OnNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            platform::CComInit scope;
            platform::DomDocument document;
            ASSERT_TRUE(document.Parse("<Response><Act>1</Act></Response>"));
            EXPECT_EQ(document.selectNodes("Response/Act").itemText(0), "1");
        }
        // Still in the apartment: joining it again only counts.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

TEST(ComApartment, LeavesTheApartmentsItEntered) {
    OnNewThread([] {
        {
            platform::CComInit outer;
            platform::CComInit inner;  // CoInitialize gives S_FALSE here, and still counts
        }
        // No single-threaded apartment is left behind, so the thread may choose another.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

}  // namespace
