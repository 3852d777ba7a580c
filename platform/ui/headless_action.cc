/*
 * Runs the handler behind the enabled and visible checks, counting before the call.
 */
#include "platform/ui/headless_action.h"

namespace platform {

bool HeadlessAction::Execute() {
  if (!enabled_ || !visible_) return false;
  ++executeCount_;
  if (OnExecute) OnExecute();
  return true;
}

}  // namespace platform
