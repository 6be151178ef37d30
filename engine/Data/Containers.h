// The container templates: a pointer list that may own its items, a stored
// list of data objects findable by ID, an array of plain elements and a
// fixed-capacity ring queue. Nothing here is locked.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Data/Sort.h"
#include "platform/Exceptions.h"

namespace Data {

// A list of pointers. An owning list deletes its items on Delete, Clear and
// destruction; a reference list never does. Operations by index do not check
// the index. Before an item is deleted it is taken out of the list, so its
// destructor may use the list.
template <class T>
class TObjectList {
public:
    explicit TObjectList(bool ownsItems = true) : owns_(ownsItems) {}
    virtual ~TObjectList() { Clear(); }
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    bool OwnsItems() const { return owns_; }
    T* operator[](int32_t index) const { return items_[index]; }
    T* Get(int32_t index) const { return items_[index]; }
    void Put(int32_t index, T* item) { items_[index] = item; }
    T* const* Items() const { return items_.get(); }
    T* const* begin() const { return items_.get(); }
    T* const* end() const { return items_.get() + count_; }

    // Appends; a full list grows by exactly one slot. Returns the new index.
    int32_t Add(T* item) {
        if (count_ == capacity_) SetCapacity(count_ + 1);
        items_[count_] = item;
        return count_++;
    }

    // Inserts before index (0..Count()); the items from index move up.
    void Insert(int32_t index, T* item) {
        if (count_ == capacity_) SetCapacity(count_ + 1);
        for (int32_t i = count_; i > index; --i) items_[i] = items_[i - 1];
        items_[index] = item;
        ++count_;
    }

    // Reallocates the storage to n slots keeping the items; never below the
    // current count, so no item is lost.
    void SetCapacity(int32_t n) {
        if (n < count_) n = count_;
        if (n == capacity_) return;
        std::unique_ptr<T*[]> storage;
        if (n > 0) {
            try {
                storage.reset(new T*[static_cast<size_t>(n)]);
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory();
            }
            for (int32_t i = 0; i < count_; ++i) storage[i] = items_[i];
        }
        items_ = std::move(storage);
        capacity_ = n;
    }

    // Removes the item at index (an owning list deletes it); the items behind
    // move one slot down. The storage is not shrunk.
    void Delete(int32_t index) {
        T* item = Extract(index);
        if (owns_) delete item;
    }

    // Removes the item at index without deleting it and returns it.
    T* Extract(int32_t index) {
        T* item = items_[index];
        for (int32_t i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
        --count_;
        return item;
    }

    int32_t IndexOf(const T* item) const {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[i] == item) return i;
        return -1;
    }

    // Removes an item that is in the list; nothing for one that is not.
    void Remove(const T* item) {
        int32_t index = IndexOf(item);
        if (index >= 0) Delete(index);
    }

    // Empties the list and frees the storage; an owning list then deletes
    // the items it held in index order.
    void Clear() {
        std::unique_ptr<T*[]> items = std::move(items_);
        int32_t count = count_;
        count_ = 0;
        capacity_ = 0;
        if (owns_)
            for (int32_t i = 0; i < count; ++i) delete items[i];
    }

    template <class Compare>
    void Sort(Compare compare) {
        QuickSort(items_.get(), count_, compare);
    }

    template <class Key, class Compare>
    bool Find(const Key& key, int32_t& index, Compare compare) const {
        return BinarySearch(key, items_.get(), count_, index, compare);
    }

private:
    std::unique_ptr<T*[]> items_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool owns_;
};

// A stored, always owning list of data objects: its ID, the tag "list", a
// 32-bit count and the items. A sorted list is ordered by ascending ID after
// loading, and lookups by ID use binary search.
template <class T>
class TDataList : public TDataObject {
    static_assert(std::is_base_of_v<TDataObject, T>, "TDataList holds data objects");

public:
    explicit TDataList(bool sorted = false) : Sorted(sorted) {}
    ~TDataList() override { List.Clear(); }

    int32_t Count() const { return List.Count(); }
    T* operator[](int32_t index) const { return List[index]; }
    int32_t Add(T* item) { return List.Add(item); }

    void Assign(const TDataObject& source) override {
        const auto* other = dynamic_cast<const TDataList<T>*>(&source);
        if (!other) {
            TDataObject::Assign(source);
            return;
        }
        List.SetCapacity(other->Count());
        for (int32_t i = 0; i < other->Count(); ++i) {
            std::unique_ptr<T> item(new T);
            item->CopyFrom(*(*other)[i]);
            List.Add(item.get());
            item.release();
        }
    }

    void LoadFromStream(TStream& stream) override {
        TDataObject::LoadFromStream(stream);
        ReadListTag(stream);
        int32_t count = stream.ReadI32();
        // Every stored item begins with its 4-byte ID.
        CheckData(count >= 0);
        int64_t fits = stream.Remaining() / 4;
        List.SetCapacity(static_cast<int32_t>(count < fits ? count : fits));
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<T> item(new T);
            item->LoadFromStream(stream);
            List.Add(item.get());
            item.release();
        }
        if (Sorted) Sort();
    }

    void SaveToStream(TStream& stream) const override {
        TDataObject::SaveToStream(stream);
        WriteListTag(stream);
        stream.WriteI32(List.Count());
        for (T* item : List) item->SaveToStream(stream);
    }

    void Clear() override { List.Clear(); }

    // The item with that ID, or null (also for ID 0). Needs a sorted list.
    T* FindById(uint32_t id) const {
        if (id == 0) return nullptr;
        int32_t index;
        return List.Find(id, index, CompareItemId) ? List[index] : nullptr;
    }

    // As FindById; an ID not in the list raises Exception
    // "Object with given ID not found (%u).".
    T* GetById(uint32_t id) const {
        if (id == 0) return nullptr;
        T* item = FindById(id);
        if (!item) throw Exception(Format("Object with given ID not found (%u).", id));
        return item;
    }

    // The index at which an item with that ID keeps the list sorted; an ID
    // already in the list raises Exception "Object with given ID is already
    // in list (%u).".
    int32_t CheckNewId(uint32_t id) const {
        int32_t index;
        if (List.Find(id, index, CompareItemId))
            throw Exception(Format("Object with given ID is already in list (%u).", id));
        return index;
    }

    void Sort() { List.Sort(CompareItems); }

    TObjectList<T> List{true};
    bool Sorted;

private:
    static int32_t CompareItems(const T* a, const T* b) { return CompareIds(a->ID, b->ID); }
    static int32_t CompareItemId(const T* item, uint32_t id) { return CompareIds(item->ID, id); }
};

// An array of plain elements, copied bytewise. Stored as the tag "list", the
// 32-bit count and the elements' bytes as they lie in memory (so an element
// type that is stored must have no padding).
template <class T>
class TDynamicArray {
    static_assert(std::is_trivially_copyable_v<T>, "TDynamicArray holds plain elements");

public:
    TDynamicArray() = default;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    T& operator[](int32_t index) { return items_[static_cast<size_t>(index)]; }
    const T& operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
    T* Items() { return items_.data(); }
    const T* Items() const { return items_.data(); }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }

    // Resizes to n elements keeping the old ones and zero-filling the new
    // ones. A negative n raises "Invalid data." (counts come from files).
    void SetCount(int32_t n) {
        CheckData(n >= 0);
        if (n == Count()) return;
        try {
            if (n < Count()) {
                items_.resize(static_cast<size_t>(n));
                items_.shrink_to_fit();
            } else {
                std::vector<T> grown(static_cast<size_t>(n));
                if (!items_.empty()) std::memcpy(grown.data(), items_.data(), items_.size() * sizeof(T));
                if (n > Count()) std::memset(static_cast<void*>(grown.data() + items_.size()), 0,
                                             (static_cast<size_t>(n) - items_.size()) * sizeof(T));
                items_.swap(grown);
            }
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        } catch (const std::length_error&) {
            throw EOutOfMemory();
        }
    }

    // Appends one element.
    void Add(const T& value) {
        try {
            items_.push_back(value);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        } catch (const std::length_error&) {
            throw EOutOfMemory();
        }
    }

    void Clear() {
        items_.clear();
        items_.shrink_to_fit();
    }

    void SaveToStream(TStream& stream) const {
        WriteListTag(stream);
        stream.WriteI32(Count());
        if (!items_.empty()) stream.WriteBuffer(items_.data(), static_cast<int64_t>(items_.size() * sizeof(T)));
    }

    // The tag, then the count, which must not be negative and whose elements
    // must fit in the rest of the stream ("Invalid data." otherwise).
    void LoadFromStream(TStream& stream) {
        ReadListTag(stream);
        const int32_t count = ReadStreamCount(stream, static_cast<int64_t>(sizeof(T)));
        Clear();
        SetCount(count);
        if (count > 0) stream.ReadBuffer(items_.data(), static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T)));
    }

private:
    std::vector<T> items_;
};

// A ring queue over the array; the array's count is the capacity and one
// slot always stays free, so it holds at most capacity - 1 elements. A queue
// of capacity below 2 is always full.
template <class T>
class TQueue : public TDynamicArray<T> {
public:
    // Sets the capacity and empties the queue.
    void SetCount(int32_t capacity) {
        TDynamicArray<T>::SetCount(capacity);
        head_ = tail_ = 0;
    }
    void Clear() {
        TDynamicArray<T>::Clear();
        head_ = tail_ = 0;
    }
    void LoadFromStream(TStream& stream) {
        head_ = tail_ = 0;
        TDynamicArray<T>::LoadFromStream(stream);
    }

    int32_t Capacity() const { return this->Count(); }
    bool IsEmpty() const { return head_ == tail_; }
    bool IsFull() const { return Capacity() < 2 || (tail_ + 1) % Capacity() == head_; }
    // Elements held.
    int32_t Length() const { return Capacity() < 2 ? 0 : (tail_ - head_ + Capacity()) % Capacity(); }

    void Push(const T& value) {
        if (IsFull()) throw Exception("Queue overflow.");
        (*this)[tail_] = value;
        tail_ = (tail_ + 1) % Capacity();
    }

    // The oldest element, as a reference into the storage.
    T& Pop() {
        if (IsEmpty()) throw Exception("Queue underflow.");
        T& value = (*this)[head_];
        head_ = (head_ + 1) % Capacity();
        return value;
    }

    int32_t Head() const { return head_; }
    int32_t Tail() const { return tail_; }

private:
    int32_t head_ = 0;
    int32_t tail_ = 0;
};

}  // namespace Data
