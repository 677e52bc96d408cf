// Anonymous memory files (memfd), one per span of the copy, each written with write(2) on a
// thread of its own and mapped read-only, side by side in one view, when first read: the copy
// is memory the kernel keeps for the files, not the process's own until the route reads it, by
// when the host's own frame of the request is usually gone. No file system, so no disk write
// on the way, and no lock shared by the spans: the writes into one file take its lock each.
#include "OffHeapCopy.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>
#include <vector>

#include "piecework/InParallel.h"

namespace wycmdsvc::platform {

namespace {

// Spans of whole pieces, so that every file but the last is a whole number of pages.
constexpr std::size_t kPiece = 256 * 1024;

struct Span {
    std::size_t at = 0;
    std::size_t length = 0;
    int fd = -1;
};

bool WriteAll(int fd, const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        // In writes of kPiece: a larger write is cached in larger pages, which the kernel may
        // first have to compact memory for.
        const ssize_t n = write(fd, bytes, length < kPiece ? length : kPiece);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct OffHeapFile {
    std::vector<Span> spans;
    void* view = MAP_FAILED;
};

OffHeapFile* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length) {
    OffHeapFile* const copy = new (std::nothrow) OffHeapFile;
    if (!copy) {
        return nullptr;
    }
    bool made = false;
    try {
        // InParallel runs each span once, on one thread: each takes a slot of its own.
        std::vector<Span>& spans = copy->spans;
        spans.resize(piecework::kMostLanes);
        std::atomic<std::size_t> taken{0};
        made = piecework::InParallel(length, kPiece, [&](std::size_t at, std::size_t size) {
            Span& span = spans[taken.fetch_add(1)];
            span.at = at;
            span.length = size;
            span.fd = memfd_create("revaduzor-request", MFD_CLOEXEC);
            return span.fd >= 0 && WriteAll(span.fd, bytes + at, size);
        });
        spans.resize(taken.load());
    } catch (const std::bad_alloc&) {
        made = false;
    }
    if (!made) {
        FreeOffHeapCopy(copy, length);
        return nullptr;
    }
    return copy;
}

namespace {

// Runs work for each span, on the spans' own threads where they can be had, else in turn.
void ForEachSpan(std::vector<Span>& spans, const std::function<void(Span&)>& work) {
    try {
        piecework::InParallel(spans.size(), 1, [&](std::size_t at, std::size_t count) {
            for (std::size_t i = at; i < at + count; ++i) {
                work(spans[i]);
            }
            return true;
        });
    } catch (const std::bad_alloc&) {
        for (Span& span : spans) {
            work(span);
        }
    }
}

}  // namespace

const unsigned char* MapOffHeapCopy(OffHeapFile& copy, std::size_t length) {
    if (copy.view != MAP_FAILED) {
        return static_cast<const unsigned char*>(copy.view);
    }
    // Room for the whole, then each file mapped into its place.
    void* const view = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    for (const Span& span : copy.spans) {
        void* const place = static_cast<unsigned char*>(view) + span.at;
        if (mmap(place, span.length, PROT_READ, MAP_SHARED | MAP_FIXED, span.fd, 0) == MAP_FAILED) {
            munmap(view, length);
            return nullptr;
        }
    }
    copy.view = view;
    return static_cast<const unsigned char*>(view);
}

void FreeOffHeapCopy(OffHeapFile* copy, std::size_t length) {
    if (copy->view != MAP_FAILED) {
        munmap(copy->view, length);
    }
    // Closing a memory file frees its pages, as long as writing them took: in parallel too.
    ForEachSpan(copy->spans, [](Span& span) {
        if (span.fd >= 0) {
            close(span.fd);
        }
    });
    delete copy;
}

}  // namespace wycmdsvc::platform
