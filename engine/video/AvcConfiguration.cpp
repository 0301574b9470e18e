/*
 * Writes the record into m_record in two steps: the first SPS clears it and writes header, length
 * and SPS; the first PPS appends count, length and PPS.
 */
#include "engine/video/AvcConfiguration.h"

namespace {

constexpr size_t kPrefix = 4;               // the NAL length prefix of every payload
constexpr size_t kMaxParameterSet = 0xFFFF;  // the record's 16-bit length fields

void appendLength(std::vector<uint8_t>& out, size_t length) {
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
}

}  // namespace

AvcConfiguration::Outcome AvcConfiguration::addSps(const uint8_t* payload, size_t length) {
  if (m_spsSeen) return Outcome::Ignored;
  // The NAL header byte and the three profile and level bytes after it.
  if (length < kPrefix + 4 || length - kPrefix > kMaxParameterSet) return Outcome::Refused;
  const size_t spsLength = length - kPrefix;
  const uint8_t* sps = payload + kPrefix;
  m_record.clear();
  m_record.reserve(11 + spsLength + 64);
  // E.g. a 20-byte SPS payload leaves 16 bytes of SPS, a record of 6 + 2 + 16 = 24 bytes; an
  // 8-byte PPS payload then adds 1 + 2 + 4, giving 31 = 11 + 16 + 4.
  m_record.insert(m_record.end(), {0x01, sps[1], sps[2], sps[3], 0xFF, 0xE1});
  appendLength(m_record, spsLength);
  m_record.insert(m_record.end(), sps, sps + spsLength);
  m_spsSeen = true;
  return Outcome::SpsTaken;
}

AvcConfiguration::Outcome AvcConfiguration::addPps(const uint8_t* payload, size_t length) {
  if (!m_spsSeen || m_ppsSeen) return Outcome::Ignored;
  if (length < kPrefix + 1 || length - kPrefix > kMaxParameterSet) return Outcome::Refused;
  const size_t ppsLength = length - kPrefix;
  const uint8_t* pps = payload + kPrefix;
  m_record.push_back(0x01);
  appendLength(m_record, ppsLength);
  m_record.insert(m_record.end(), pps, pps + ppsLength);
  m_ppsSeen = true;
  return Outcome::Completed;
}

// m_record is left as it is, so record() still returns the old record until the next SPS clears
// it.
bool AvcConfiguration::restart() {
  if (!complete()) return false;
  m_spsSeen = false;
  m_ppsSeen = false;
  return true;
}

