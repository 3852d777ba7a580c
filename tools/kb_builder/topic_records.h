// Turns the topics of a knowledge source into the records of the topic table.
#pragma once

#include <optional>
#include <vector>

#include "engine/base/value_codec.h"
#include "app/import/topic_table.h"
#include "tools/kb_builder/topic_tree.h"

namespace tarvalo {

// `fixedDate` set: every Modified is that date and every content archive is stamped with its
// midnight, so that two builds of the same source give the same records. Otherwise Modified
// is the local date of the topic's newest file and archives carry the moment of packing.
std::vector<TTopicRecord> MakeTopicRecords(const std::vector<TTopicSource>& topics,
                                           const std::optional<tarn::codec::TCalendarDay>& fixedDate);

}  // namespace tarvalo
