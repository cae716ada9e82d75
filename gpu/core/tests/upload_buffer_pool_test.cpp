/*
 * Checks how the upload pool cuts requests out of fixed-size pages, when it flushes them and when
 * it takes them up again. A test pool supplies numbered pages in place of graphics memory and
 * records flushes and deletions, so each expectation is a page number with an offset. Requests
 * fill the current page; a full page is retired under its submission number and returns once that
 * submission is reclaimed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/core/upload_buffer_pool.h"

namespace qel::gpu {
namespace {

// Pages numbered in creation order; flushes and deletions recorded.
class TestPool final : public GraphicsUploadBufferPool {
 public:
  struct NumberedPage : Page {
    NumberedPage(int number, std::vector<int>& deleted) : number(number), deleted(deleted) {}
    // Writes into the vector of the pool, which therefore has to outlive its pages.
    ~NumberedPage() override { deleted.push_back(number); }
    int number;
    std::vector<int>& deleted;
  };

  explicit TestPool(uint64_t page_size) : GraphicsUploadBufferPool(page_size) {}
  // Pages must go while the members of this class still exist. Left to the base destructor, the
  // deletions would be recorded in a vector already destroyed.
  ~TestPool() override { ClearCache(); }

  // The page number and offset of a request, -1 for none.
  std::pair<int, uint64_t> Get(uint64_t submission, uint64_t size, uint64_t alignment) {
    // Preset to a value no page offset can have, so a granted request that never stored its offset
    // would show.
    uint64_t offset = ~uint64_t{0};
    Page* page = Request(submission, size, alignment, offset);
    return {page ? static_cast<NumberedPage*>(page)->number : -1, offset};
  }
  struct Partial {
    int page;
    uint64_t offset;
    uint64_t size;
    friend bool operator==(const Partial&, const Partial&) = default;
  };
  Partial GetPartial(uint64_t submission, uint64_t size, uint64_t alignment) {
    uint64_t offset = 0, taken = 0;
    Page* page = RequestPartial(submission, size, alignment, offset, taken);
    return {page ? static_cast<NumberedPage*>(page)->number : -1, offset, taken};
  }

  bool fail_create = false;
  int created = 0;
  std::vector<int> deleted;
  std::vector<std::string> flushes;

 protected:
  Page* CreatePage() override { return fail_create ? nullptr : new NumberedPage(created++, deleted); }
  void FlushPageWrites(Page* page, uint64_t offset, uint64_t size) override {
    flushes.push_back(std::to_string(static_cast<NumberedPage*>(page)->number) + "@" + std::to_string(offset) + "+" +
                      std::to_string(size));
  }
};

using Got = std::pair<int, uint64_t>;

TEST(GraphicsUploadBufferPool, RequestsAlignAndFillPages) {
  TestPool pool(4096);
  EXPECT_EQ(pool.Get(1, 4097, 1).first, -1) << "more than a page";
  EXPECT_EQ(pool.created, 0);
  EXPECT_EQ(pool.Get(1, 4096, 1), Got(0, 0)) << "exactly a page, on a fresh page";
  EXPECT_EQ(pool.Get(1, 3, 0), Got(1, 0)) << "page full: a new one";
  EXPECT_EQ(pool.Get(1, 3, 0), Got(1, 3)) << "alignment 0 is alignment 1";
  EXPECT_EQ(pool.Get(1, 5, 8), Got(1, 8)) << "offset and size rounded to the alignment";
  EXPECT_EQ(pool.Get(1, 1, 1), Got(1, 16));
  EXPECT_EQ(pool.flushes, std::vector<std::string>{"0@0+4096"}) << "a retired page is flushed";
  pool.FlushWrites();
  pool.FlushWrites();
  // Bytes 0 to 16 of page 1 are written: 3 and 3, then 8 from offset 8, then 1 at 16. The second
  // flush adds nothing, because nothing was written in between.
  EXPECT_EQ(pool.flushes.back(), "1@0+17");
  EXPECT_EQ(pool.flushes.size(), 2u);

  pool.fail_create = true;
  EXPECT_EQ(pool.Get(2, 4096, 1).first, -1) << "a page creation that fails fails the request";
}

TEST(GraphicsUploadBufferPool, PartialRequestTakesTheRestOfThePage) {
  TestPool pool(4096);
  EXPECT_EQ(pool.Get(1, 3996, 1), Got(0, 0));
  EXPECT_EQ(pool.GetPartial(1, 4096, 1), (TestPool::Partial{0, 3996, 100})) << "the last 100 bytes";
  EXPECT_EQ(pool.GetPartial(1, 4096, 1), (TestPool::Partial{1, 0, 4096})) << "then a new page";
  EXPECT_EQ(pool.GetPartial(1, 10000, 256), (TestPool::Partial{2, 0, 4096})) << "capped at the page size";
  EXPECT_EQ(pool.Get(1, 10, 1), Got(3, 0));
  // Less than one alignment unit left: a new page rather than nothing.
  EXPECT_EQ(pool.Get(1, 4096 - 10 - 8, 1), Got(3, 10));
  // Page 3 is filled up to 10 + 4078 = 4088, and its last 8 bytes cannot hold one unit of 16.
  EXPECT_EQ(pool.GetPartial(1, 64, 16), (TestPool::Partial{4, 0, 64}));
  EXPECT_EQ(pool.GetPartial(1, 1, 8192).page, -1) << "alignment larger than a page";
}

TEST(GraphicsUploadBufferPool, ReclaimReusesCompletedPagesInRetirementOrder) {
  TestPool pool(1024);
  // Each request takes a whole page, so the next one retires it under the submission that used it
  // last.
  EXPECT_EQ(pool.Get(5, 1024, 1).first, 0);
  EXPECT_EQ(pool.Get(5, 1024, 1).first, 1);
  EXPECT_EQ(pool.Get(6, 1024, 1).first, 2);
  EXPECT_EQ(pool.Get(6, 1024, 1).first, 3);  // pages 0-2 submitted, 3 current
  pool.Reclaim(5);
  EXPECT_EQ(pool.Get(7, 1024, 1).first, 0) << "pages of submission 5 come back first";
  EXPECT_EQ(pool.Get(7, 1024, 1).first, 1);
  EXPECT_EQ(pool.Get(7, 1024, 1).first, 4) << "page 2 (submission 6) is still in use";
  EXPECT_EQ(pool.created, 5);

  pool.ResetSubmissionTimeline();
  EXPECT_EQ(pool.Get(1, 1024, 1).first, 2) << "every submitted page is writable again, oldest first";
  EXPECT_EQ(pool.Get(1, 1024, 1).first, 3);
  pool.Reclaim(0);
  // Deletes submitted, writable and current pages alike; numbering goes on at 5 since nothing is
  // left to reuse.
  pool.ClearCache();
  EXPECT_EQ(pool.deleted.size(), 5u);
  EXPECT_EQ(pool.Get(1, 1, 1).first, 5);
}

}  // namespace
}  // namespace qel::gpu
