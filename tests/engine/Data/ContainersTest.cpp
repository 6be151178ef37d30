/*
 * Tests the sorting helpers and containers of Data.h: object lists, streamed ID lists, dynamic
 * arrays and a fixed-capacity queue. Ownership is observed through static death counters in the
 * helper types, which the tests read after deletions, failed loads and failed copies. Stream tests
 * write a container and compare exact bytes, or feed handmade bytes to a load and check which
 * exception comes out. Since the counters are shared between tests, those that count item deaths
 * reset the counter first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/Data/Data.h"

using namespace Data;

namespace {

// A stored object with one extra field; its load fails when the field is
// 0xDEAD, and it counts its destructions.
struct TItem : TDataObject {
    static inline int deaths = 0;
    int32_t Value = 0;
    TItem() = default;
    TItem(uint32_t id, int32_t value = 0) : Value(value) { ID = id; }
    ~TItem() override { ++deaths; }
    void Assign(const TDataObject& source) override {
        const auto& other = dynamic_cast<const TItem&>(source);
        // The value 0xBAD makes a copy fail on demand. The throw comes before either field is
        // changed.
        if (other.Value == 0xBAD) throw Exception("copy failed");
        ID = other.ID;
        Value = other.Value;
    }
    void LoadFromStream(TStream& s) override {
        // The base part goes first and the value follows, so a stored item takes 8 bytes: a 4-byte
        // ID, then a 4-byte value. Saving keeps the same order.
        TDataObject::LoadFromStream(s);
        Value = s.ReadI32();
        CheckData(Value != 0xDEAD);
    }
    void SaveToStream(TStream& s) const override {
        TDataObject::SaveToStream(s);
        s.WriteI32(Value);
    }
    void Clear() override { Value = 0; }
};

std::unique_ptr<TMemoryStream> Bytes(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v(bytes);
    return std::make_unique<TMemoryStream>(v.data(), v.size());
}

// The partition sort written exactly as the algorithm reads, for comparing
// the order our QuickSort gives to equal items.
template <class Item, class Compare>
void ReferenceSort(Item* items, int32_t lo, int32_t hi, Compare compare) {
    int32_t i, j;
    do {
        // The pivot is a copy, because the swaps below may move the item it was taken from.
        Item pivot = items[(lo + hi) / 2];
        i = lo;
        j = hi;
        do {
            while (compare(items[i], pivot) < 0) ++i;
            while (compare(items[j], pivot) > 0) --j;
            // Items equal to the pivot are swapped too, which is why the sort isn't stable. Keys
            // 2, 1, 2 with tags 0, 1, 2 end up with tags 1, 2, 0. Moving both indices after each
            // swap also guarantees progress when all keys are equal.
            if (i <= j) {
                std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Only the left part recurses; the outer loop carries on with the right part.
        if (lo < j) ReferenceSort(items, lo, j, compare);
        lo = i;
    } while (i < hi);
}

struct Keyed {
    int key;
    int tag;  // tells equal keys apart
};
// Ignores the tag, so items with equal keys compare as equal and their tags reveal where the sort
// put them.
int32_t CompareKeyed(const Keyed& a, const Keyed& b) { return a.key < b.key ? -1 : (a.key > b.key ? 1 : 0); }

// Counts destructions, so a test can tell whether the stream it handed out was deleted.
struct TCountingStream : TMemoryStream {
    using TMemoryStream::TMemoryStream;
    static inline int deaths = 0;
    ~TCountingStream() override { ++deaths; }
};
struct TFakeArchive {
    std::vector<uint8_t> bytes;
    // Each call returns a new heap stream over the current bytes, and the caller has to delete it.
    TStream* Open(const AnsiString&) { return new TCountingStream(bytes.data(), bytes.size()); }
};

}  // namespace

TEST(Sort, QuickSortPlacesEqualItemsAsThePartitionSortDoes) {
    // The fixed seed repeats the same data in every run. Few distinct keys give many ties: with
    // keys = 1 all items are equal, and the tags alone decide the comparison.
    std::mt19937 rng(7);
    for (int32_t n : {1, 2, 3, 5, 8, 17, 100, 1000}) {
        for (int keys : {1, 2, 5, 1000}) {
            std::vector<Keyed> items(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) items[static_cast<size_t>(i)] = {static_cast<int>(rng() % keys), i};
            std::vector<Keyed> expected = items;
            ReferenceSort(expected.data(), 0, n - 1, CompareKeyed);
            QuickSort(items.data(), n, CompareKeyed);
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(items[static_cast<size_t>(i)].tag, expected[static_cast<size_t>(i)].tag)
                    << "n=" << n << " keys=" << keys << " at " << i;
            }
            EXPECT_TRUE(IsSorted(items.data(), n, CompareKeyed));
        }
    }
    // With a null pointer, a zero or negative count has to return before any item is touched.
    QuickSort(static_cast<Keyed*>(nullptr), 0, CompareKeyed);
    QuickSort(static_cast<Keyed*>(nullptr), -3, CompareKeyed);
}

TEST(Sort, QuickSortOfLongOrderedRunsStaysShallow) {
    // Sorted, reversed and constant runs of a million items.
    const int32_t n = 1 << 20;
    auto cmp = [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); };
    std::vector<int> up(n), down(n), same(n, 4);
    // One run rises from 0 to n - 1 and the other falls from n to 1. A sort that recursed once per
    // item would need about a million stack frames here.
    for (int32_t i = 0; i < n; ++i) up[static_cast<size_t>(i)] = i, down[static_cast<size_t>(i)] = n - i;
    for (auto* v : {&up, &down, &same}) {
        QuickSort(v->data(), n, cmp);
        EXPECT_TRUE(IsSorted(v->data(), n, cmp));
    }
}

TEST(Sort, BinarySearchGivesTheInsertionPoint) {
    const int items[] = {1, 3, 3, 3, 7};
    auto cmp = [](int item, int key) { return item < key ? -1 : (item > key ? 1 : 0); };
    struct Case {
        int key;
        bool found;
        int32_t index;
    };
    // A found key gives the first of its equals: 3 sits at 1, 2 and 3, and the index is 1. A
    // missing key gives the place where it would keep the order, so 2 gives 1 and 9 gives 5, one
    // past the end.
    const Case cases[] = {{0, false, 0}, {1, true, 0}, {2, false, 1}, {3, true, 1}, {7, true, 4}, {9, false, 5}};
    for (const Case& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(BinarySearch(c.key, items, 5, index, cmp), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    // Starting at -1 shows that the index is written even when there is nothing to search.
    int32_t index = -1;
    EXPECT_FALSE(BinarySearch(5, items, 0, index, cmp));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(IsSorted((const int[]){2, 1}, 2, cmp));
    EXPECT_TRUE(IsSorted(items, 0, cmp));
}

TEST(ObjectList, GrowsByOneAndOwnsItsItems) {
    TItem::deaths = 0;
    {
        TObjectList<TItem> list;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list.Add(new TItem(i)), static_cast<int32_t>(i));
            EXPECT_EQ(list.Capacity(), static_cast<int32_t>(i + 1));
        }
        list.Insert(1, new TItem(9));
        EXPECT_EQ(list[1]->ID, 9u);
        // The items were 0, 9, 1, 2; deleting the first destroys it and moves the others down by
        // one.
        list.Delete(0);
        EXPECT_EQ(TItem::deaths, 1);
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list[0]->ID, 9u);
        EXPECT_EQ(list[2]->ID, 2u);
        EXPECT_EQ(list.Capacity(), 4);  // not shrunk
        TItem* two = list[2];
        EXPECT_EQ(list.IndexOf(two), 2);
        list.Remove(two);
        EXPECT_EQ(TItem::deaths, 2);
        EXPECT_EQ(list.IndexOf(two), -1);
        list.SetCapacity(0);  // never below the count
        EXPECT_EQ(list.Capacity(), 2);
    }
    // Four items were created. Two died through Delete and Remove, and the last two die with the
    // list.
    EXPECT_EQ(TItem::deaths, 4);
}

TEST(ObjectList, ReferenceListLeavesItemsAlive) {
    TItem::deaths = 0;
    TItem a(1), b(2);
    {
        // Passing false turns ownership off. The items live on the stack, so a list that deleted
        // them would corrupt memory.
        TObjectList<TItem> refs(false);
        refs.Add(&a);
        refs.Add(&b);
        refs.Delete(0);
        refs.Clear();
        EXPECT_EQ(refs.Count(), 0);
        EXPECT_EQ(refs.Capacity(), 0);
        // Leaves an item in the list, so that its destructor is tested as well as Delete and
        // Clear.
        refs.Add(&a);
    }
    EXPECT_EQ(TItem::deaths, 0);
}

TEST(ObjectList, ItemDestructorMayUseTheList) {
    // Each item looks itself up in the list while it is deleted.
    struct TSelfAware {
        TObjectList<TSelfAware>* list;
        std::vector<int32_t>* seen;
        // Packs both observations into one number: index times 100 plus count. An item no longer
        // found while two remain gives -1 * 100 + 2 = -98.
        ~TSelfAware() { seen->push_back(list->IndexOf(this) * 100 + list->Count()); }
    };
    std::vector<int32_t> seen;
    auto* list = new TObjectList<TSelfAware>;
    for (int i = 0; i < 3; ++i) list->Add(new TSelfAware{list, &seen});
    list->Delete(1);
    EXPECT_EQ(seen, (std::vector<int32_t>{-100 + 2}));  // gone from the list, two left
    list->Clear();
    // Both remaining items see index -1 and count 0, so Clear empties the list before it deletes
    // the first of them.
    EXPECT_EQ(seen, (std::vector<int32_t>{-98, -100, -100}));
    delete list;
}

TEST(DataList, StoresIdTagCountAndItems) {
    TDataList<TItem> list;
    list.ID = 0x01020304;
    EXPECT_EQ(list.Count(), 0);
    TMemoryStream empty;
    list.SaveToStream(empty);
    // The layout is the list's ID, the tag and the count, with both numbers in little-endian
    // order. An empty list still writes all 12 bytes.
    EXPECT_EQ(empty.Bytes(), (std::vector<uint8_t>{4, 3, 2, 1, 'l', 'i', 's', 't', 0, 0, 0, 0}));

    list.Add(new TItem(5, 50));
    list.Add(new TItem(0x80000000u, 80));
    list.Add(new TItem(1, 10));
    TMemoryStream s;
    list.SaveToStream(s);
    EXPECT_EQ(s.GetSize(), 12 + 3 * 8);

    // Passing true keeps the list sorted by ID, so the stored order 5, 0x80000000, 1 comes back as
    // 1, 5, 0x80000000.
    TDataList<TItem> sorted(true);
    sorted.Add(new TItem(99));  // replaced by the load
    s.SetPosition(0);
    sorted.LoadFromStream(s);
    ASSERT_EQ(sorted.Count(), 3);
    EXPECT_EQ(sorted.ID, 0x01020304u);
    // IDs above 0x7FFFFFFF sort after the smaller ones.
    EXPECT_EQ(sorted[0]->ID, 1u);
    EXPECT_EQ(sorted[1]->ID, 5u);
    EXPECT_EQ(sorted[2]->ID, 0x80000000u);
    EXPECT_EQ(sorted.FindById(0x80000000u)->Value, 80);
    EXPECT_EQ(sorted.GetById(5)->Value, 50);
    // ID 0 gives null from both lookups. For other missing IDs FindById gives null, while GetById
    // raises an exception.
    EXPECT_EQ(sorted.FindById(0), nullptr);
    EXPECT_EQ(sorted.GetById(0), nullptr);
    EXPECT_EQ(sorted.FindById(4), nullptr);

    TDataList<TItem> unsorted;
    s.SetPosition(0);
    unsorted.LoadFromStream(s);
    EXPECT_EQ(unsorted[0]->ID, 5u);  // file order
}

TEST(DataList, IdErrorsCarryTheId) {
    TDataList<TItem> list(true);
    for (uint32_t id : {2u, 4u, 6u}) list.Add(new TItem(id));
    try {
        list.GetById(3);
        ADD_FAILURE();
    } catch (const EInvalidData&) {
        ADD_FAILURE() << "not a data error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Object with given ID not found (3).");
    }
    try {
        list.CheckNewId(4);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Object with given ID is already in list (4).");
    }
    // For a free ID the result is its insertion position among 2, 4, 6. The largest ID gives 3,
    // which holds only if IDs compare as unsigned; as signed it would be -1 and give 0.
    EXPECT_EQ(list.CheckNewId(1), 0);
    EXPECT_EQ(list.CheckNewId(5), 2);
    EXPECT_EQ(list.CheckNewId(0xFFFFFFFFu), 3);
}

TEST(DataList, HostileStreamsRaiseInvalidData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"wrong tag", {1, 0, 0, 0, 'L', 'I', 'S', 'T', 0, 0, 0, 0}},
        {"negative count", {1, 0, 0, 0, 'l', 'i', 's', 't', 0xFF, 0xFF, 0xFF, 0xFF}},
        {"minimum count", {1, 0, 0, 0, 'l', 'i', 's', 't', 0, 0, 0, 0x80}},
        {"second item fails", {1, 0, 0, 0, 'l', 'i', 's', 't', 3, 0, 0, 0,  //
                               7, 0, 0, 0, 1, 0, 0, 0,                        //
                               8, 0, 0, 0, 0xAD, 0xDE, 0, 0,                  //
                               9, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TItem::deaths = 0;
        TDataList<TItem> list;
        TMemoryStream s(c.bytes.data(), c.bytes.size());
        EXPECT_THROW(list.LoadFromStream(s), EInvalidData) << c.what;
    }
    // The failing item is deleted; the ones before it stay.
    TDataList<TItem> list;
    TMemoryStream s(cases[3].bytes.data(), cases[3].bytes.size());
    TItem::deaths = 0;
    EXPECT_THROW(list.LoadFromStream(s), EInvalidData);
    // The item with ID 8 reads its value as 0xDEAD and fails. Item 7 is already in the list, and
    // item 9 is never reached.
    EXPECT_EQ(TItem::deaths, 1);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->ID, 7u);

    // A huge count over a short stream reserves only what the bytes can hold,
    // then ends with the read error.
    auto huge = Bytes({1, 0, 0, 0, 'l', 'i', 's', 't', 0xFF, 0xFF, 0xFF, 0x7F, 5, 0, 0, 0, 1, 0, 0, 0});
    TDataList<TItem> big;
    EXPECT_THROW(big.LoadFromStream(*huge), EReadError);
    EXPECT_EQ(big.Count(), 1);
    EXPECT_LE(big.List.Capacity(), 2);
}

TEST(DataList, CopyFromCopiesItemsButNotTheId) {
    TDataList<TItem> source;
    source.ID = 3;
    source.Add(new TItem(1, 10));
    source.Add(new TItem(2, 20));
    TDataList<TItem> target;
    target.ID = 9;
    target.Add(new TItem(7, 70));
    target.CopyFrom(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.ID, 9u);
    EXPECT_EQ(target[1]->Value, 20);
    EXPECT_NE(target[1], source[1]);

    // Clearing the target first would destroy the source here, so copying from itself has to leave
    // the items alone.
    target.CopyFrom(target);  // itself: unchanged
    EXPECT_EQ(target.Count(), 2);

    // A failing item copy: that item is deleted, the earlier copies stay.
    source.Add(new TItem(3, 0xBAD));
    TItem::deaths = 0;
    EXPECT_THROW(target.CopyFrom(source), Exception);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_EQ(TItem::deaths, 3);  // two cleared, one failed copy

    TDataObject plain;
    try {
        plain.CopyFrom(source);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Object doesn't support assignment.");
    }
    plain.CopyFrom(plain);  // itself: no error
}

TEST(DataObject, LoadFromArchiveDeletesTheStreamAlsoOnFailure) {
    TFakeArchive archive{{4, 0, 0, 0, 9, 0, 0, 0}};
    TItem item;
    item.LoadFromArchive(archive, "item.dat");
    EXPECT_EQ(item.ID, 4u);
    EXPECT_EQ(item.Value, 9);
    EXPECT_EQ(TCountingStream::deaths, 1);
    // Six bytes hold the whole ID but only half of the value, so the load fails midway, with the
    // stream already open.
    archive.bytes.resize(6);
    EXPECT_THROW(item.LoadFromArchive(archive, "item.dat"), EReadError);
    EXPECT_EQ(TCountingStream::deaths, 2);
}

TEST(DynamicArray, KeepsOldElementsAndZeroFillsNewOnes) {
    TDynamicArray<int32_t> a;
    a.Add(5);
    a.Add(6);
    a.SetCount(4);
    EXPECT_EQ((std::vector<int32_t>(a.begin(), a.end())), (std::vector<int32_t>{5, 6, 0, 0}));
    a.SetCount(1);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a[0], 5);
    EXPECT_THROW(a.SetCount(-1), EInvalidData);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);

    TMemoryStream s;
    a.SaveToStream(s);
    // Unlike an object list, an array writes no ID: just the tag, the count and the elements.
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'l', 'i', 's', 't', 0, 0, 0, 0}));
    a.Add(0x11223344);
    a.Add(-1);
    TMemoryStream t;
    a.SaveToStream(t);
    EXPECT_EQ(t.Bytes(), (std::vector<uint8_t>{'l', 'i', 's', 't', 2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xFF,
                                               0xFF, 0xFF, 0xFF}));
    TDynamicArray<int32_t> b;
    // This element must be gone after the load, which replaces the contents and doesn't append.
    b.Add(7);
    t.SetPosition(0);
    b.LoadFromStream(t);
    EXPECT_EQ((std::vector<int32_t>(b.begin(), b.end())), (std::vector<int32_t>{0x11223344, -1}));
}

TEST(DynamicArray, HostileStreamsRaiseInvalidDataBeforeAllocating) {
    struct TRecord {
        uint8_t bytes[40];
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Two records of 40 bytes need 80 bytes after the 8-byte header, and this stream has 79. In
    // the wrapping case, 0x40000000 * 40 is ten times 2^32, so a 32-bit product would be 0 and
    // pass a size check.
    std::vector<uint8_t> oneShort = {'l', 'i', 's', 't', 2, 0, 0, 0};
    oneShort.resize(8 + 79);
    const Case cases[] = {
        {"wrong tag", {'t', 's', 'i', 'l', 0, 0, 0, 0}},
        {"negative count", {'l', 'i', 's', 't', 0xFF, 0xFF, 0xFF, 0xFF}},
        {"count times size beyond 32 bits", {'l', 'i', 's', 't', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
        {"count whose product wraps to a small size", {'l', 'i', 's', 't', 0x00, 0x00, 0x00, 0x40, 1, 2, 3}},
        {"one byte short", oneShort},
    };
    for (const Case& c : cases) {
        TDynamicArray<TRecord> a;
        a.SetCount(1);
        TMemoryStream s(c.bytes.data(), c.bytes.size());
        EXPECT_THROW(a.LoadFromStream(s), EInvalidData) << c.what;
    }
    // A tag that is cut off is a read error, not invalid data, because the stream ends before
    // there is a tag to compare.
    auto truncated = Bytes({'l', 'i', 's'});
    TDynamicArray<TRecord> a;
    EXPECT_THROW(a.LoadFromStream(*truncated), EReadError);
}

TEST(Queue, HoldsOneLessThanItsCapacity) {
    TQueue<int32_t> q;
    // One slot stays unused, so that a full queue can be told from an empty one: 4097 slots hold
    // 4096 items.
    q.SetCount(4097);
    EXPECT_TRUE(q.IsEmpty());
    for (int32_t i = 0; i < 4096; ++i) q.Push(i);
    EXPECT_TRUE(q.IsFull());
    try {
        q.Push(-1);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Queue overflow.");
    }
    EXPECT_EQ(q.Length(), 4096);
    EXPECT_EQ(q.Pop(), 0);  // unchanged by the refused push
    for (int32_t i = 1; i < 4096; ++i) ASSERT_EQ(q.Pop(), i);
    EXPECT_TRUE(q.IsEmpty());
    try {
        q.Pop();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Queue underflow.");
    }
}

TEST(Queue, WrapsAroundInOrder) {
    TQueue<int32_t> q;
    // Three slots hold two items. Pushing two and popping two, five times over, carries the
    // positions past the end of the storage repeatedly.
    q.SetCount(3);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < 10; ++i) {
        q.Push(i);
        if (i % 2 == 1) {
            out.push_back(q.Pop());
            out.push_back(q.Pop());
        }
    }
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Gives the change of capacity something to discard.
    q.Push(1);
    q.SetCount(5);  // a new capacity empties the queue
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.Capacity(), 5);
}

TEST(Queue, CapacityBelowTwoIsAlwaysFull) {
    for (int32_t capacity : {0, 1}) {
        TQueue<int32_t> q;
        q.SetCount(capacity);
        // With one slot or none, nothing is left after the reserved slot, so the queue is full and
        // empty at once and refuses both operations.
        EXPECT_TRUE(q.IsFull()) << capacity;
        EXPECT_TRUE(q.IsEmpty()) << capacity;
        EXPECT_THROW(q.Push(1), Exception) << capacity;
        EXPECT_THROW(q.Pop(), Exception) << capacity;
    }
    TQueue<int32_t> q;
    q.SetCount(2);
    q.Push(1);
    q.Clear();
    // An empty queue of two slots would not be full, so this shows that Clear gives up the
    // capacity along with the item.
    EXPECT_TRUE(q.IsFull());
    EXPECT_THROW(q.Pop(), Exception);
}
