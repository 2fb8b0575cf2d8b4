#include "public/FacadeDispatch.h"

namespace trevano {

// Every caller counts as on the main queue's thread until the queue can tell which thread drives
// it; then this becomes host::MainQueue::main().isQueueThread().
bool facadeOnQueueThread() {
    return true;
}

}  // namespace trevano
