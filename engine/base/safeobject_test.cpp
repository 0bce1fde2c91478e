/*
 * Checks that handles stop resolving when their object dies, that made-up handles find nothing,
 * and that a table may be destroyed before its objects.
 */
#include "engine/base/safeobject.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvan {
namespace {

class TCursorLike : public TSafeObject {
 public:
  using TSafeObject::TSafeObject;
};

TEST(SafeObjectTest, DestroyedObjectsHandleIsRefused) {
  TSafeObjectTable table;
  auto object = std::make_unique<TCursorLike>(&table);
  uint32_t handle = object->Handle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(table.FindAs<TCursorLike>(handle), object.get());
  object.reset();
  EXPECT_FALSE(table.IsValid(handle));
  // The slot is reused under a new generation; the old handle stays stale.
  auto next = std::make_unique<TCursorLike>(&table);
  // Both objects use slot 0, so the handle goes from 0x00100000 to 0x00200000.
  EXPECT_NE(next->Handle(), handle);
  EXPECT_EQ(table.Find(handle), nullptr);
  EXPECT_EQ(table.Find(next->Handle()), next.get());
  EXPECT_EQ(table.Count(), 1u);
}

TEST(SafeObjectTest, ForgedHandlesAreRefused) {
  TSafeObjectTable table;
  TCursorLike object(&table);
  // The object's handle is 0x00100000. Handle 1 and the incremented handle name slot 1, which does
  // not exist; flipping the lowest generation bit gives 0.
  for (uint32_t handle : {0u, 1u, 0xFFFFFFFFu, object.Handle() ^ 0x00100000u, object.Handle() + 1})
    EXPECT_EQ(table.Find(handle), nullptr) << handle;
  TSafeObject unregistered;
  EXPECT_EQ(unregistered.Handle(), 0u);
}

TEST(SafeObjectTest, TableDestroyedBeforeItsObjects) {
  auto table = std::make_unique<TSafeObjectTable>();
  TCursorLike object(table.get());
  table.reset();
  EXPECT_EQ(object.Handle(), 0u);  // and its destructor leaves the freed table alone
}

}  // namespace
}  // namespace tolvan
