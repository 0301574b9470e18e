#pragma once
// The AVC decoder configuration record (ISO/IEC 14496-15) that an H.264 stream's first sequence and
// picture parameter sets build: version 1, the SPS's profile, compatibility and level bytes, 4-byte NAL
// lengths, one SPS and one PPS with 16-bit big-endian lengths (11 + L + M bytes).
// Parameter-set payloads are as they travel: a 4-byte big-endian length prefix, then the NAL unit.
// Threads: the receive thread alone; no lock.

#include <cstddef>
#include <cstdint>
#include <vector>

class AvcConfiguration {
 public:
  enum class Outcome {
    Ignored,    // a second SPS or PPS, or a PPS before any SPS
    Refused,    // too short to hold what the record needs, or longer than a 16-bit length
    SpsTaken,   // the SPS part of the record is written; waiting for a PPS
    Completed,  // the record is complete: open the codec with it
  };

  Outcome addSps(const uint8_t* payload, size_t length);
  Outcome addPps(const uint8_t* payload, size_t length);

  // After a complete record, forgets both parameter sets so that the next SPS and PPS build a new
  // record; returns true. In every other state changes nothing and returns false.
  bool restart();

  bool spsSeen() const { return m_spsSeen; }
  bool complete() const { return m_spsSeen && m_ppsSeen; }
  // The record, complete once addPps answered Completed.
  const std::vector<uint8_t>& record() const { return m_record; }

 private:
  std::vector<uint8_t> m_record;
  bool m_spsSeen = false;
  bool m_ppsSeen = false;
};

