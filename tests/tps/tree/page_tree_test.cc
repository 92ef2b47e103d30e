#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/os/memory_file_system.h"
#include "tests/tps/station.h"
#include "tps/tree/record_leaves.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Records;
using testing::Station;

class PageTreeTest : public ::testing::Test {
 protected:
  // Stores keys 0, step, 2 * step ... below `range`, 60 bytes each, in one
  // commit of the station; returns its error.
  int store_every(uint32_t step, uint32_t range) {
    return station.update([&](PageTree& tree) {
      for (uint32_t i = 0; i < range; i += step)
        Station::put(tree, numbered_key(i), std::string(60, 'x'));
    });
  }

  os::MemoryFileSystem fs;
  Station station{fs, "/t.tps"};
};

TEST_F(PageTreeTest, RecordsSurviveCommitAndReopenInKeyOrder) {
  Records expected;
  ASSERT_EQ(station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 2000; ++i) {
      std::string data(100, char('a' + i % 26));
      Station::put(tree, numbered_key(i * 7919 % 2000), data);
      expected[numbered_key(i * 7919 % 2000)] = data;
    }
  }), 0);
  Station reader(fs, "/t.tps", false);
  ASSERT_EQ(reader.open_error(), 0);
  EXPECT_EQ(reader.read_all(), expected);
  EXPECT_TRUE(reader.last_report().consistent()) << testing::problems_of(reader.last_report());
  EXPECT_GE(reader.last_report().levels, 2u);
}

TEST_F(PageTreeTest, FindsAroundKeysAcrossPages) {
  station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 3000; i += 2) Station::put(tree, numbered_key(i), std::string(60, 'x'));
  });
  station.file().switch_to_update_mode();
  PageTree tree(station.file());
  for (uint32_t probe : {0u, 1u, 1001u, 2998u, 2999u}) {
    std::string key = numbered_key(probe);
    RecordRef exact = tree.find_exact(testing::bytes_of(key), key.size());
    EXPECT_EQ(bool(exact), probe % 2 == 0) << probe;
    RecordRef before = tree.find_last_before(testing::bytes_of(key), key.size());
    if (probe == 0) {
      EXPECT_FALSE(before);  // only the empty record lies before the first key
    } else {
      ASSERT_TRUE(before);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(before.record->bytes()), 5),
                numbered_key((probe - 1) / 2 * 2));
    }
    RecordRef after = tree.find_first_after(testing::bytes_of(key), key.size());
    if (probe >= 2998) {
      EXPECT_FALSE(after);
    } else {
      ASSERT_TRUE(after);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(after.record->bytes()), 5),
                numbered_key(probe / 2 * 2 + 2));
    }
  }
  station.file().end_operation();
}

// A search that tries a remembered leaf first must find exactly what a
// descent finds: with the leaf still right, after splits and deletes moved
// its keys elsewhere, after another station's commit, and with a hint of
// another file. The tree has three levels, and the probes go in key order
// (mostly the same leaf, then the next) and at random.
TEST_F(PageTreeTest, HintedSearchesFindWhatDescentsFind) {
  constexpr uint32_t kRange = 30000;
  ASSERT_EQ(store_every(3, kRange), 0);
  auto key_of = [](const RecordRef& ref) {
    return ref ? std::string(reinterpret_cast<char*>(ref.record->bytes()), ref.record->key_length) : "";
  };
  std::vector<uint32_t> probes;
  for (uint32_t probe = 0; probe < kRange + 5; ++probe) probes.push_back(probe);
  std::mt19937 random(5);
  for (int i = 0; i < 4000; ++i) probes.push_back(random() % (kRange + 5));
  LeafHint exact_hint, after_hint;
  auto agree = [&](Station& s, const char* when) {
    PageTree tree(s.file());
    for (uint32_t probe : probes) {
      const std::string key = numbered_key(probe);
      const uint8_t* k = testing::bytes_of(key);
      ASSERT_EQ(key_of(tree.find_exact(k, key.size(), exact_hint)), key_of(tree.find_exact(k, key.size())))
          << when << " " << probe;
      ASSERT_EQ(key_of(tree.find_first_after(k, key.size(), after_hint)), key_of(tree.find_first_after(k, key.size())))
          << when << " " << probe;
    }
    s.file().end_operation();
  };
  agree(station, "as stored");
  station.read_all();
  ASSERT_EQ(station.last_report().levels, 3u);

  Station other(fs, "/t.tps");
  ASSERT_EQ(other.update([&](PageTree& tree) {
    for (uint32_t i = 1; i < kRange; i += 3)
      Station::put(tree, numbered_key(i), std::string(60, 'y'));
  }),
            0);
  agree(station, "after another station's commit");

  station.file().switch_to_update_mode();
  {
    PageTree tree(station.file());
    for (uint32_t i = 2; i < kRange; i += 3)
      Station::put(tree, numbered_key(i), std::string(60, 'z'));
    for (uint32_t i = 0; i < kRange / 2; ++i) {
      const std::string key = numbered_key(i);
      tree.remove(testing::bytes_of(key), key.size());
    }
  }
  agree(station, "after splits and deletes");

  os::MemoryFileSystem elsewhere;
  Station stranger(elsewhere, "/u.tps");
  ASSERT_EQ(stranger.update([&](PageTree& tree) { Station::put(tree, numbered_key(7), "s"); }), 0);
  agree(stranger, "with hints of another file");
}

// The record a hinted search ended at serves the next search only while it
// is in its leaf: not once it is removed, nor once a split has moved the
// leaf's records into new nodes.
TEST_F(PageTreeTest, AHintedRecordServesOnlyWhileItsLeafHoldsIt) {
  ASSERT_EQ(store_every(2, 4000), 0);
  auto key_of = [](const RecordRef& ref) {
    return ref ? std::string(reinterpret_cast<char*>(ref.record->bytes()), ref.record->key_length)
               : "";
  };
  station.file().switch_to_update_mode();
  PageTree tree(station.file());
  LeafHint hint;
  auto find = [&](uint32_t n) {
    const std::string key = numbered_key(n);
    return key_of(tree.find_exact(testing::bytes_of(key), key.size(), hint));
  };
  auto first_after = [&](uint32_t n) {
    const std::string key = numbered_key(n);
    return key_of(tree.find_first_after(testing::bytes_of(key), key.size(), hint));
  };
  auto remove = [&](uint32_t n) {
    const std::string key = numbered_key(n);
    tree.remove(testing::bytes_of(key), key.size());
  };

  ASSERT_EQ(find(2000), numbered_key(2000));
  remove(2000);
  EXPECT_EQ(find(2000), "");
  EXPECT_EQ(first_after(1999), numbered_key(2002));
  remove(2002);
  EXPECT_EQ(first_after(1999), numbered_key(2004));

  ASSERT_EQ(find(2004), numbered_key(2004));
  for (uint32_t i = 2005; i < 2200; i += 2)
    Station::put(tree, numbered_key(i), std::string(60, 's'));
  EXPECT_EQ(first_after(2004), numbered_key(2005));
  EXPECT_EQ(find(2004), numbered_key(2004));
  station.file().end_operation();
}

// Searches that keep landing in other leaves stop trying the hinted one;
// the first search that ends in it again starts trying it again.
TEST_F(PageTreeTest, AHintedLeafThatKeepsMissingIsTriedAgainOnceASearchEndsInIt) {
  constexpr uint32_t kRange = 30000;
  ASSERT_EQ(store_every(3, kRange), 0);
  PageTree tree(station.file());
  LeafHint hint;
  auto search = [&](uint32_t probe) {
    const std::string key = numbered_key(probe);
    const RecordRef found = tree.find_first_after(testing::bytes_of(key), key.size(), hint);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(found.record->bytes()), found.record->key_length),
              numbered_key(probe + 3 - probe % 3));
  };
  search(10);
  for (uint32_t far : {20000u, 100u, 25000u, 400u}) search(far);
  EXPECT_EQ(hint.leaf_misses, 2);
  search(403);  // the leaf of the last search, though it was not tried
  EXPECT_EQ(hint.leaf_misses, 0);
  search(406);
  EXPECT_EQ(hint.leaf_misses, 0);
  station.file().end_operation();
}

// A record searched for again takes the leaf and index page it was found
// under last time, noted by its number; numbers that share a slot, and
// hints of another file, take nothing.
TEST_F(PageTreeTest, RecordLeavesAimAHintWhereTheRecordWasFound) {
  ASSERT_EQ(store_every(1, 30000), 0);
  PageTree tree(station.file());
  LeafHint hint;
  RecordLeaves leaves;
  auto find = [&](uint32_t number) {
    const std::string key = numbered_key(number);
    leaves.aim(hint, number);
    const RecordRef found = tree.find_exact(testing::bytes_of(key), key.size(), hint);
    leaves.note(hint, number);
    return found;
  };
  const RecordRef first = find(100);
  ASSERT_TRUE(first);
  const PassedParent parent = hint.parent;
  ASSERT_TRUE(parent.known);
  for (uint32_t far : {29000u, 15000u, 7000u}) ASSERT_TRUE(find(far));
  ASSERT_NE(hint.page, first.page->number);

  leaves.aim(hint, 100);
  EXPECT_EQ(hint.page, first.page->number);
  EXPECT_EQ(hint.parent.number, parent.number);
  EXPECT_EQ(find(100).record, first.record);

  const int32_t before = hint.page;
  leaves.aim(hint, 100 + 256);  // the slot of 100, but not 100
  EXPECT_EQ(hint.page, before);

  os::MemoryFileSystem elsewhere;
  Station stranger(elsewhere, "/u.tps");
  ASSERT_EQ(stranger.update([&](PageTree& t) { Station::put(t, numbered_key(7), "s"); }), 0);
  LeafHint strangers;
  PageTree(stranger.file())
      .find_exact(testing::bytes_of(numbered_key(7)), numbered_key(7).size(), strangers);
  const int32_t own = strangers.page;
  leaves.aim(strangers, 100);
  EXPECT_EQ(strangers.page, own);
  stranger.file().end_operation();
  station.file().end_operation();
}

// Walking from each record to the next (the successor in its leaf, else a
// search for the next leaf) meets every record in key order, in a
// three-level tree, before and after changes in the same transaction split
// and empty its pages.
TEST_F(PageTreeTest, StepsFromRecordToRecordMeetEveryRecord) {
  constexpr uint32_t kRange = 30000;
  ASSERT_EQ(store_every(2, kRange), 0);
  // Three ways of stepping: with the caller's copy of the key, and with
  // step_after, which copies it only to cross to the next leaf, there
  // descending from the root or going down from the index page its hint
  // names (the hint kept from walk to walk, across the splits between).
  LeafHint hint;
  auto walk = [&](PageTree& tree) {
    std::vector<std::string> keys, stepped;
    const std::string first = numbered_key(0);
    RecordRef ref = tree.find_first_after(testing::bytes_of(first), 0);
    while (ref) {
      keys.emplace_back(reinterpret_cast<char*>(ref.record->bytes()), ref.record->key_length);
      const std::string bound = keys.back();
      ref = tree.find_first_after(testing::bytes_of(bound), bound.size(), &ref);
    }
    std::vector<uint8_t> scratch;
    for (ref = tree.find_first_after(testing::bytes_of(first), 0); ref;
         ref = tree.step_after(ref, scratch))
      stepped.emplace_back(reinterpret_cast<char*>(ref.record->bytes()), ref.record->key_length);
    EXPECT_EQ(stepped, keys);
    std::vector<std::string> hinted;
    for (ref = tree.find_first_after(testing::bytes_of(first), 0); ref;
         ref = tree.step_after(ref, scratch, hint))
      hinted.emplace_back(reinterpret_cast<char*>(ref.record->bytes()), ref.record->key_length);
    EXPECT_EQ(hinted, keys);
    return keys;
  };
  auto expected = [&](uint32_t step, uint32_t from) {
    std::vector<std::string> keys;
    for (uint32_t i = from; i < kRange; i += step) keys.push_back(numbered_key(i));
    return keys;
  };
  station.file().switch_to_update_mode();
  {
    PageTree tree(station.file());
    ASSERT_EQ(walk(tree), expected(2, 0));
    for (uint32_t i = 1; i < kRange; i += 2)
      Station::put(tree, numbered_key(i), std::string(60, 'y'));
    for (uint32_t i = 0; i < kRange / 3; ++i) {
      const std::string key = numbered_key(i);
      tree.remove(testing::bytes_of(key), key.size());
    }
    ASSERT_EQ(walk(tree), expected(1, kRange / 3));
  }
  station.file().end_operation();

  // After this station's commit, over the pages it kept; then after
  // another station's commit split the leaves the walks went through.
  auto read_walk = [&] {
    PageTree tree(station.file());
    std::vector<std::string> keys = walk(tree);
    station.file().end_operation();
    return keys;
  };
  ASSERT_EQ(read_walk(), expected(1, kRange / 3));
  std::vector<std::string> keys = expected(1, kRange / 3);
  Station other(fs, "/t.tps");
  ASSERT_EQ(other.update([&](PageTree& tree) {
    for (uint32_t i = kRange / 3; i < kRange; i += 5) {
      keys.push_back(numbered_key(i) + "+");
      Station::put(tree, keys.back(), std::string(60, 'o'));
    }
  }),
            0);
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(read_walk(), keys);
}

TEST_F(PageTreeTest, PageOf21RecordsOf200BytesSplitsButNot20) {
  auto levels_after = [&](int count) {
    os::MemoryFileSystem local;
    Station s(local, "/s.tps");
    s.update([&](PageTree& tree) {
      // 200-byte records; the empty record adds its own 5 bytes.
      for (int i = 0; i < count; ++i) Station::put(tree, numbered_key(uint32_t(i)), std::string(195, 'z'));
    });
    s.read_all();
    return s.last_report().levels;
  };
  // With the empty record: 20 records + 1 -> 13 + 20*205 + 5 = 4118 > 4096 and 21 records.
  EXPECT_EQ(levels_after(19), 1u);
  EXPECT_EQ(levels_after(21), 2u);
}

// A damaged image may hold two records under one key, and decoding keeps
// both. When the page splits with one of them as its median and the other
// in the half the median joins, the split refuses (fault 706) instead of
// dropping the median: the change is abandoned and the file keeps every
// record.
TEST_F(PageTreeTest, SplitOfAPageWithTwinKeysFaultsAndLosesNothing) {
  ASSERT_EQ(station.update([](PageTree& tree) {
    for (uint32_t i = 0; i < 19; ++i) Station::put(tree, numbered_key(i), std::string(195, 'z'));
  }), 0);
  EXPECT_EQ(station.update([](PageTree& tree) {
    const std::string first = numbered_key(0);
    PageNode* page = tree.find_exact(testing::bytes_of(first), first.size()).page;
    std::vector<RecordNode*> nodes;  // the empty record, then records 0 to 18
    page->records.for_each([&](RecordNode* n) { nodes.push_back(n); });
    page->records.release();
    RecordNode* twin = RecordNode::create(nodes[10]->bytes(), nodes[10]->length, nodes[10]->key_length);
    RecordNode::destroy(nodes[11]);
    nodes[11] = twin;
    page->records.assign_sorted(nodes);
    Station::put(tree, numbered_key(100), std::string(195, 'z'));  // the 21st record: a split
  }), -fault::kDuplicateRecordKey);
  Station reader(fs, "/t.tps", false);
  EXPECT_EQ(reader.read_all().size(), 19u);
}

TEST_F(PageTreeTest, DeletesKeepIndexEntriesEqualToFirstKeys) {
  std::mt19937 rng(11);
  Records model;
  station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 4000; ++i) {
      Station::put(tree, numbered_key(i), std::string(40 + rng() % 80, 'd'));
      model[numbered_key(i)] = "";
    }
  });
  // Delete whole runs (emptying pages) and scattered records (changing first keys).
  ASSERT_EQ(station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 4000; ++i) {
      if ((i >= 500 && i < 1800) || i % 7 == 0) {
        std::string key = numbered_key(i);
        tree.remove(testing::bytes_of(key), key.size());
        model.erase(key);
      }
    }
  }), 0);
  Records after = station.read_all();
  EXPECT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
  EXPECT_EQ(after.size(), model.size());
  for (const auto& [key, data] : model) EXPECT_TRUE(after.count(key));
}

// Runs from the start of the file, from the middle, and to its end; every
// record, every other, and none; the records around each run stay.
TEST_F(PageTreeTest, RemovingARunDeletesWhatItSelectsAndNothingElse) {
  struct Run {
    uint32_t begin, end;
    int every;  // remove records whose number is a multiple of this; 0: none
  };
  const Run runs[] = {{0, 700, 1}, {1500, 2600, 2}, {3300, 4000, 1}, {2700, 3000, 0}, {800, 1400, 1}};
  Records model;
  station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 4000; ++i) {
      Station::put(tree, numbered_key(i), std::string(40 + i % 90, 'r'));
      model[numbered_key(i)] = "";
    }
  });
  for (const Run& run : runs) {
    size_t expected = 0;
    for (uint32_t i = run.begin; i < run.end; ++i) {
      if (run.every && i % uint32_t(run.every) == 0) expected += model.erase(numbered_key(i));
    }
    size_t removed = 0;
    ASSERT_EQ(station.update([&](PageTree& tree) {
      const std::string begin = numbered_key(run.begin), end = numbered_key(run.end);
      removed = tree.remove_run(testing::bytes_of(begin), begin.size(), testing::bytes_of(end), end.size(),
                                [&](const RecordNode& node) {
                                  const uint32_t number = load_u32be(node.bytes() + 1);  // after the 'K'
                                  return run.every && number % uint32_t(run.every) == 0;
                                });
    }), 0);
    EXPECT_EQ(removed, expected) << run.begin;
    Records after = station.read_all();
    ASSERT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
    ASSERT_EQ(after.size(), model.size()) << run.begin;
    for (const auto& [key, data] : model) ASSERT_TRUE(after.count(key)) << run.begin;
  }
}

// A leaf stored with two records out of key order (damage): a run removal
// that steps back over them ends with a fault instead of going round them
// for ever.
TEST_F(PageTreeTest, RunRemovalOverRecordsOutOfOrderFaults) {
  station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 400; ++i) Station::put(tree, numbered_key(i), std::string(60, 'o'));
  });
  uint32_t first_of_leaf = 0;
  ASSERT_EQ(station.update([&](PageTree& tree) {
    const std::string probe = numbered_key(200);
    PageNode* page = tree.find_exact(testing::bytes_of(probe), probe.size()).page;
    std::vector<RecordNode*> nodes;
    page->records.for_each([&](RecordNode* n) { nodes.push_back(n); });
    ASSERT_NE(nodes[0]->length, 0) << "not the leftmost leaf";
    first_of_leaf = load_u32be(nodes[0]->bytes() + 1);  // after the 'K'
    page->records.release();
    std::swap(nodes[0], nodes[1]);
    page->records.assign_sorted(nodes);
    station.file().mark_dirty(page);
  }),
            0);

  const std::string begin = numbered_key(first_of_leaf), end = numbered_key(first_of_leaf + 2);
  EXPECT_EQ(station.update([&](PageTree& tree) {
    tree.remove_run(testing::bytes_of(begin), begin.size(), testing::bytes_of(end), end.size(),
                    [](const RecordNode&) { return false; });
  }),
            -fault::kKeysOutOfOrder);
}

TEST_F(PageTreeTest, DuplicateAndMissingKeysAreFaults) {
  station.update([&](PageTree& tree) { Station::put(tree, "abc", "1"); });
  EXPECT_EQ(station.update([&](PageTree& tree) { Station::put(tree, "abc", "2"); }),
            -fault::kDuplicateRecordKey);
  EXPECT_EQ(station.update([&](PageTree& tree) { tree.remove(testing::bytes_of("zzz"), 3); }),
            -fault::kDeleteMissingRecord);
  std::string big(15094, 'b');
  EXPECT_EQ(station.update([&](PageTree& tree) { Station::put(tree, "k", big); }),
            -fault::kRecordTooLong);
}

TEST_F(PageTreeTest, InsertUnlessPresentLeavesAStoredRecordAlone) {
  Records expected;
  ASSERT_EQ(station.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 600; i += 2) Station::put(tree, numbered_key(i), "old");
    for (uint32_t i = 0; i < 600; ++i) {
      const std::string record = numbered_key(i) + "new";
      RecordRef present = tree.insert_unless_present(testing::bytes_of(record), uint16_t(record.size()), 5);
      ASSERT_EQ(bool(present), i % 2 == 0) << i;
      if (present) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(present.record->data()), 3), "old");
      }
      expected[numbered_key(i)] = i % 2 == 0 ? "old" : "new";
    }
  }), 0);
  EXPECT_EQ(station.read_all(), expected);
}

TEST_F(PageTreeTest, ChangesNeedUpdateMode) {
  station.update([&](PageTree& tree) { Station::put(tree, "abc", "1"); });
  PageTree tree(station.file());
  EXPECT_THROW(
      {
        try {
          Station::put(tree, "abd", "2");
        } catch (const EngineFault& f) {
          EXPECT_EQ(f.code(), fault::kInsertInReaderMode);
          throw;
        }
      },
      EngineFault);
  station.file().end_operation();
}

TEST_F(PageTreeTest, HandlesSurviveSplitsAndFollowDeletes) {
  station.file().switch_to_update_mode();
  PageTree tree(station.file());
  PositionHandle handle(&station.file());
  Station::put(tree, numbered_key(0), "first");
  std::string k0 = numbered_key(0);
  PageTree::point(handle, tree.find_exact(testing::bytes_of(k0), 5));
  // Appends after the handle, as record numbers are appended.
  for (uint32_t i = 1; i < 500; ++i) {
    std::string record = numbered_key(i) + std::string(120, 'r');
    tree.insert_near(handle, testing::bytes_of(record), uint16_t(record.size()), 5);
    ASSERT_TRUE(handle.designates());
    RecordRef ref = tree.reattach(handle);
    ASSERT_TRUE(ref);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(ref.record->bytes()), 5), numbered_key(i));
  }
  // Deleting at the handle moves it to the previous record.
  tree.remove_at(handle);
  RecordRef ref = tree.reattach(handle);
  ASSERT_TRUE(ref);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ref.record->bytes()), 5), numbered_key(498));
  EXPECT_EQ(station.file().end_operation(), 0);
  Records all = station.read_all();
  EXPECT_EQ(all.size(), 499u);
  EXPECT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
}

}  // namespace
}  // namespace tps
