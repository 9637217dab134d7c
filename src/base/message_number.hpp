// The host's message numbers and the high-water mark.
//
// The host numbers its messages with 16 bits: after 65,535 it starts again at 1. The mark is the
// number of the newest message a run screened. A number counts as newer than the mark when it is
// above the mark, or when it is more than 32,768 below it: the numbers have wrapped past 65,535
// since. So with the mark at 65530, the numbers 65531 to 65535 and then 1 to 32762 are newer; with
// the mark at 0, or whenever the numbers are close together, newer simply means above. The one
// place both the screening walk and jarvok-check's warnings take the rule from.
#pragma once

namespace jarvok {

// How far below the mark a number must lie to count as wrapped, hence newer.
inline constexpr double kWrapDistance = 32768.0;

// True when a message numbered `number` is newer than the mark.
constexpr bool isNewerThanMark(int number, double mark) {
  const double value = number;
  return value > mark || mark - value > kWrapDistance;
}

// True when `number` is below the mark without having wrapped (by at most 32,768): an index
// whose newest number is such a number was renumbered, and its messages count as not newer until
// their numbers pass the mark again.
constexpr bool isBelowMarkUnwrapped(int number, double mark) {
  const double value = number;
  return value < mark && mark - value <= kWrapDistance;
}

}  // namespace jarvok
