#include <gtest/gtest.h>

#include "engine/Data/Data.h"

using namespace Data;

TEST(Containers, DataListRoundTrip) {
    TDataList<TDataObject> list(true);
    list.ID = 7;
    for (uint32_t id : {5u, 0x80000000u, 1u}) {
        auto* o = new TDataObject;
        o->ID = id;
        list.Add(o);
    }
    TMemoryStream s;
    list.SaveToStream(s);
    s.SetPosition(0);
    TDataList<TDataObject> back(true);
    back.LoadFromStream(s);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.ID, 7u);
    EXPECT_EQ(back[0]->ID, 1u);
    EXPECT_EQ(back[2]->ID, 0x80000000u);
    EXPECT_EQ(back.FindById(5)->ID, 5u);
}
