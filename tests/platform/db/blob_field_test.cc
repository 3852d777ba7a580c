/*
 * Checks how blob fields keep a value through posting, cancelling and clearing, using a dataset
 * held in memory. The fixture posts one record with a text in Notes and nothing in Data, and the
 * tests then read or edit that record. Each test therefore starts in browse state with one blob
 * already written and closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "memory_dataset.h"
#include "platform/db/typed_fields.h"

namespace platform {
namespace {

using testing::TMemoryDataSet;

class BlobFieldTest : public ::testing::Test {
 protected:
  BlobFieldTest() : table({{"ID", ftInteger}, {"Notes", ftMemo}, {"Data", ftTypedBinary}}) {
    table.Open();
    table.Append();
    table.FieldByName("ID").SetAsInteger(1);
    Notes().SetAsString("first");
    table.Post();
  }

  // The cast is unchecked and relies on an ftMemo column producing a blob field, which the first
  // test confirms with a dynamic_cast.
  TBlobField& Notes() { return static_cast<TBlobField&>(table.FieldByName("Notes")); }

  TMemoryDataSet table;
};

TEST_F(BlobFieldTest, KindsFollowTheirTypes) {
  EXPECT_NE(dynamic_cast<TMemoField*>(&Notes()), nullptr);
  EXPECT_EQ(table.FieldByName("Data").DataType(), ftTypedBinary);
  EXPECT_TRUE(table.FieldByName("Data").IsBlob());
  EXPECT_TRUE(table.FieldByName("Data").IsNull());
}

TEST_F(BlobFieldTest, APostedValueIsClosedAndReadsBack) {
  EXPECT_EQ(table.BlobCloseCount(), 1);
  EXPECT_FALSE(Notes().Modified());
  EXPECT_EQ(Notes().AsString(), "first");
  EXPECT_EQ(Notes().BlobSize(), 5);
}

TEST_F(BlobFieldTest, CancelDropsAWrittenValue) {
  table.Edit();
  Notes().SetAsString("second");
  EXPECT_TRUE(Notes().Modified());
  EXPECT_TRUE(table.Modified());
  EXPECT_EQ(Notes().AsString(), "second");
  table.Cancel();
  EXPECT_FALSE(Notes().Modified());
  // One close comes from the fixture's Post and the second from this Cancel.
  EXPECT_EQ(table.BlobCloseCount(), 2);
  EXPECT_EQ(Notes().AsString(), "first");
}

TEST_F(BlobFieldTest, ClearingAModifiedValueMakesItNull) {
  table.Edit();
  Notes().Clear();
  EXPECT_TRUE(Notes().IsNull());
  EXPECT_TRUE(Notes().AsVariant().IsNull());
  table.Post();
  EXPECT_TRUE(Notes().IsNull());
}

TEST_F(BlobFieldTest, VariantsCarryTheBytesWhole) {
  // The length is given because the data contains zero bytes; without it the string would end
  // after four bytes.
  const std::string bytes("PK\x03\x04\0\0zip", 9);
  table.Edit();
  table.FieldByName("Data").SetAsVariant(Variant(bytes));
  table.Post();
  EXPECT_EQ(table.FieldByName("Data").AsVariant(), Variant(bytes));
}

}  // namespace
}  // namespace platform
