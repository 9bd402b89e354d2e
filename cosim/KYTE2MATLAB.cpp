/*
 * Runs one block's pair of channels. Open records both sizes, counts the block into the
 * library-wide tally (emptying the connection table before the first block), then opens both
 * connections. Send and Receive move values only while both are open. Close writes zeros toward
 * KYTE before giving up its hold, and the table is emptied after the last block.
 */
#include "KYTE2MATLAB.h"

#include "ConnectionTable.h"
#include "WallClock.h"

namespace {
// Counts blocks whose bHoldsChannels is set, across every block in the library.
std::int32_t iBlocksWithChannels = 0;  // library-wide
}  // namespace

std::int32_t CKYTE2MATLAB::Open(std::int32_t iIDKYTE, std::int32_t iSizeToKYTE_,
                                std::int32_t iIDMATLAB, std::int32_t iSizeToMATLAB_) {
  iSizeToKYTE = iSizeToKYTE_;
  iSizeToMATLAB = iSizeToMATLAB_;
  if (!bHoldsChannels) {
    if (iBlocksWithChannels == 0) CloseAllConnections();
    ++iBlocksWithChannels;
    bHoldsChannels = true;
  }
  iIndexToKYTE = OpenConnection(iIDKYTE, iSizeToKYTE);
  iIndexToMATLAB = OpenConnection(iIDMATLAB, iSizeToMATLAB);
  // The pair counts as open only when both indices differ from -1.
  bOpen = (iIndexToKYTE != -1 && iIndexToMATLAB != -1) ? 1 : 0;
  return bOpen;
}

std::int32_t CKYTE2MATLAB::Send(const double* const* u) {
  if (!bOpen) return 0;
  for (std::int32_t i = 0; i < iSizeToKYTE; ++i) SetConnectionValue(iIndexToKYTE, i, *u[i]);
  // A copy that failed (the channel reported why) fails the step: the model stops rather than
  // run on without the simulator.
  return WriteConnection(iIndexToKYTE);
}

std::int32_t CKYTE2MATLAB::Receive(double* y) {
  // Reads before copying, so `y` stays untouched when the read fails.
  if (!bOpen || !ReadConnection(iIndexToMATLAB)) return 0;
  for (std::int32_t i = 0; i < iSizeToMATLAB; ++i) y[i] = GetConnectionValue(iIndexToMATLAB, i);
  return 1;
}

void CKYTE2MATLAB::Close() {
  if (bOpen) {
    for (std::int32_t i = 0; i < iSizeToKYTE; ++i) SetConnectionValue(iIndexToKYTE, i, 0.0);
    WriteConnection(iIndexToKYTE);
  }
  // Zeros are already written, since the table may be emptied here.
  if (bHoldsChannels) {
    bHoldsChannels = false;
    if (--iBlocksWithChannels == 0) CloseAllConnections();
  }
}

void CKYTE2MATLAB::WaitForWallClock(double dSimulationTime) {
  ::WaitForWallClock(*this, dSimulationTime);
}
