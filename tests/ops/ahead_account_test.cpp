// The memory account of the helpers compressing ahead: what jobs may count
// beside a split search of the main thread's, the reserve of the job the
// main thread takes next, and a model of the whole schedule in which the
// bounds hold at every step and the main thread always gets on.
#include "ops/ahead_account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace qz {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(AheadAccount, ItsPartsAddUpToTheRunsMemory) {
  for (size_t helpers = 1; helpers <= kMostHelpers; ++helpers) {
    for (unsigned threads = 2; threads <= 64; ++threads) {
      const AheadAccount a(helpers, 4 * helpers, threads);
      const size_t engines = helpers * (kHelperEngineBytes + kAheadFeedBytes);
      const unsigned split_threads = std::min(threads, kMostSplitThreads);
      EXPECT_EQ(kProgramMemory + engines + a.room() + kAheadReserve, kRunMemory);
      EXPECT_EQ(kProgramMemory + engines + a.room_beside_split() + kAheadReserve + split_memory(split_threads),
                kRunMemory);
      // Beside the largest split every helper still has room for jobs.
      EXPECT_GE(a.room_beside_split(), 8 * kMiB);
    }
  }
}

TEST(AheadAccount, ASplitSearchAloneStaysWithinTheRunsMemory) {
  // Answers for two slots per helper at the longest chunk where the trees
  // leave room for them, never fewer than beside helpers.
  for (unsigned threads = 3; threads <= 64; ++threads) {
    const size_t answers = solo_answer_budget(threads);
    EXPECT_LE(kProgramMemory + answers + (threads + 1) * kSplitTreeBytes, kRunMemory) << threads;
    EXPECT_GE(answers, codec::kSplitAnswerBudget) << threads;
  }
  EXPECT_EQ(solo_answer_budget(15), kMostSoloAnswers);
  EXPECT_LT(solo_answer_budget(64), kMostSoloAnswers);
}

TEST(AheadAccount, JobsStayWithinTheRoomButTheNextOneNeverWaits) {
  AheadAccount a(14, 56, 15);
  const size_t room = a.room();
  // Jobs 1 to 3 fill the room; job 0 is the one the main thread takes next.
  a.set(1, room - 2 * kMiB);
  a.set(2, kMiB);
  a.set(3, kMiB);
  EXPECT_EQ(a.total(), room);
  EXPECT_FALSE(a.may_count(4, 4096, 0));
  EXPECT_FALSE(a.may_count(3, 4096, 0));
  EXPECT_TRUE(a.may_count(0, kLargestAhead, 0));
  a.set(0, kLargestAhead);
  EXPECT_LE(a.total(), room + kAheadReserve);
  // Once job 0 is written, job 1 is the next one and the room opens again.
  a.set(0, 0);
  EXPECT_TRUE(a.may_count(1, kMiB, 1));
  a.set(2, 0);
  EXPECT_TRUE(a.may_count(4, kMiB, 1));
}

TEST(AheadAccount, JobsBehindAPlannedSplitStayWithinTheRoomBesideIt) {
  AheadAccount a(14, 56, 15);
  a.plan_split(3);  // a file the main thread splits after jobs 0, 1 and 2
  const size_t beside = a.room_beside_split();
  ASSERT_LT(beside + 4 * kMiB, a.room());
  // The jobs before it may use the split's share too.
  a.set(1, beside + 2 * kMiB);
  EXPECT_TRUE(a.may_count(2, kMiB, 0));
  a.set(2, kMiB);
  // Those behind it count together within the room beside it.
  EXPECT_TRUE(a.may_count(3, beside - kMiB, 0));
  a.set(3, beside - kMiB);
  EXPECT_TRUE(a.may_count(4, kMiB, 0));
  EXPECT_FALSE(a.may_count(4, kMiB + 4096, 0));
  // Jobs 0 to 2 written: the main thread reaches the file, and the split
  // fits beside what the jobs behind it count.
  a.set(0, 0);
  a.set(1, 0);
  a.set(2, 0);
  EXPECT_TRUE(a.split_fits());
  a.split_starts(3);
  EXPECT_FALSE(a.may_count(4, kMiB + 4096, 3));
  EXPECT_TRUE(a.may_count(3, 4 * kMiB, 3));  // the next job: the reserve
  // The file written and its split gone, every job has the whole room.
  a.file_written(true);
  EXPECT_TRUE(a.may_count(4, 4 * kMiB, 3));
}

TEST(AheadAccount, AnUnplannedSplitStartsOnlyWhenTheJobsFitBesideIt) {
  AheadAccount a(14, 56, 15);
  // The main thread compresses job 5 itself (its helper failed) while jobs
  // 6 and 7 hold more than the room beside a split: no split.
  a.set(6, a.room_beside_split());
  a.set(7, kAheadReserve + 4096);
  EXPECT_FALSE(a.split_fits());
  a.set(7, kAheadReserve);
  EXPECT_TRUE(a.split_fits());
  a.split_starts(5);
  // Until the file is written the jobs behind it count no more.
  EXPECT_FALSE(a.may_count(8, 4096, 5));
  a.file_written(false);
  EXPECT_TRUE(a.may_count(8, 4096, 6));
}

// A model of the schedule: helpers claim jobs in list order, each within a
// ring of slots and only when the account has room for its first output;
// jobs grow in random steps; the main thread writes the list in order,
// waiting for each job, and splits the large files that are not jobs, and
// the jobs it takes itself (none claimed yet, or a helper's that failed).
// At every step the account holds the run's bound, and the main thread
// always gets to the end.
struct Model {
  struct Item {
    bool job;
    size_t output;  // a job's whole output
  };
  struct Job {
    bool claimed = false;
    bool done = false;
    bool failed = false;
    bool main_own = false;
    size_t output = 0;  // its whole output
    size_t counted = 0;
  };
  std::vector<Item> list;
  std::vector<Job> jobs;
  size_t helpers = 0;
  size_t slots = 0;
  uint64_t claimed = 0;
  uint64_t taken = 0;
  bool splitting = false;
  uint64_t splits = 0;
  uint64_t waits = 0;  // steps in which the main thread waited
};

bool within_bounds(const AheadAccount& a, const Model& m) {
  EXPECT_LE(a.total(), a.room() + kAheadReserve);
  if (m.splitting) {
    EXPECT_LE(a.total(), a.room_beside_split() + kAheadReserve);
  }
  return a.total() <= (m.splitting ? a.room_beside_split() : a.room()) + kAheadReserve;
}

// One step of a helper's job: claim the next one, or grow one at work.
// False when it could do nothing.
bool helper_step(AheadAccount& a, Model& m, std::mt19937& rng) {
  std::vector<uint64_t> working;
  for (uint64_t k = m.taken; k < m.claimed; ++k) {
    if (!m.jobs[k].done && !m.jobs[k].main_own) working.push_back(k);
  }
  const size_t first = m.claimed < m.jobs.size() ? std::min<size_t>(m.jobs[m.claimed].output, 128 << 10) : 0;
  const bool may_claim = m.claimed < m.jobs.size() && working.size() < m.helpers &&
                         m.claimed < m.taken + m.slots && a.may_count(m.claimed, first, m.taken);
  if (may_claim && (working.empty() || rng() % 3 == 0)) {
    Model::Job& job = m.jobs[m.claimed];
    job.claimed = true;
    job.counted = first;
    a.set(m.claimed, first);
    ++m.claimed;
    return true;
  }
  std::shuffle(working.begin(), working.end(), rng);
  for (uint64_t k : working) {
    Model::Job& job = m.jobs[k];
    const size_t step = 4096 * (1 + rng() % 64);
    const size_t want = std::min(job.output, job.counted + step);
    if (want <= job.counted) {
      job.done = true;
      job.failed = rng() % 16 == 0;
      if (job.failed) job.counted = 0;
      a.set(k, job.counted);
      return true;
    }
    if (!a.may_count(k, want - job.counted, m.taken)) continue;
    job.counted = want;
    a.set(k, want);
    return true;
  }
  return false;
}

// Returns the split searches the run made.
uint64_t run_model(unsigned seed) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  Model m;
  m.helpers = 1 + rng() % kMostHelpers;
  m.slots = 4 * m.helpers;
  AheadAccount a(m.helpers, m.slots, 2 + rng() % 63);
  const size_t items = 20 + rng() % 200;
  uint64_t jobs = 0;
  for (size_t i = 0; i < items; ++i) {
    const bool job = rng() % 8 != 0;
    // Outputs from a few bytes to a whole job's, many of them incompressible.
    const size_t output = job ? 4096 * (1 + rng() % (kLargestAhead / 4096)) : 0;
    m.list.push_back({job, output});
    if (job) {
      ++jobs;
    } else {
      a.plan_split(jobs);
    }
  }
  for (const Model::Item& item : m.list) {
    if (item.job) m.jobs.push_back(Model::Job{.output = item.output});
  }
  uint64_t job_index = 0;
  for (const Model::Item& item : m.list) {
    bool split = false;
    if (!item.job) {
      // A planned split file: every job before it is written.
      EXPECT_TRUE(a.split_fits());
      split = true;
    } else {
      Model::Job& job = m.jobs[job_index];
      if (!job.claimed) {
        // No helper has it: the main thread's own.
        job.claimed = job.main_own = true;
        ++m.claimed;
        split = a.split_fits();
      } else {
        // Wait for it while the helpers go on.
        while (!job.done) {
          ++m.waits;
          const bool went_on = helper_step(a, m, rng);
          EXPECT_TRUE(went_on) << "the job the main thread waits for cannot go on";
          if (!went_on || !within_bounds(a, m)) return m.splits;
        }
        split = job.failed && a.split_fits();
      }
    }
    if (split) {
      a.split_starts(m.taken);
      m.splitting = true;
      ++m.splits;
    }
    // The helpers go on while the main thread compresses or writes it.
    for (int k = rng() % 40; k > 0; --k) {
      helper_step(a, m, rng);
      if (!within_bounds(a, m)) return m.splits;
    }
    m.splitting = false;
    if (item.job) {
      a.set(job_index, 0);
      ++m.taken;
      ++job_index;
    }
    a.file_written(!item.job);
    if (!within_bounds(a, m)) return m.splits;
  }
  EXPECT_EQ(m.taken, jobs);
  EXPECT_EQ(a.total(), 0u);
  return m.splits;
}

TEST(AheadAccount, AModelOfTheScheduleKeepsTheBoundAndAlwaysGetsOn) {
  uint64_t splits = 0;
  for (unsigned seed = 1; seed <= 300 && !HasFailure(); ++seed) splits += run_model(seed);
  EXPECT_GT(splits, 300u);
}

}  // namespace
}  // namespace qz
