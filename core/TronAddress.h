// Tron wallet addresses as the operators check them before paying: 34
// characters of base58 that decode to a version byte 0x41, 20 bytes of
// account, and a 4-byte checksum (the first bytes of a double SHA-256).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

std::array<uint8_t, 32> Sha256(const uint8_t* data, size_t size);
// Base58 (the Bitcoin alphabet) to bytes, leading '1's as zero bytes; none for a bad character.
std::optional<std::vector<uint8_t>> Base58Decode(std::string_view text);
// Why the address is not a proper Tron address, or "" when it is.
std::string TronAddressProblem(std::string_view address);

}  // namespace bc
