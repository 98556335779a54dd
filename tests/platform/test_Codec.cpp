// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rw {
namespace {

// Checks text conversion between UTF-8, a named charset and UTF-16. Decoded passes all pieces
// through one decoder and appends what Finish returns for bytes still pending, so whole and cut
// input can be compared. Bad input turns into U+FFFD, while a character the target charset lacks
// turns into a question mark.
std::string Decoded(const std::string &ACharset, const std::vector<std::string> &APieces) {
  TTextDecoder Decoder(ACharset);
  std::string Result;
  for (const std::string &Piece : APieces)
    Result += Decoder.Decode(Piece.data(), Piece.size());
  return Result + Decoder.Finish();
}

TEST(Codec, DecoderTurnsInvalidBytesIntoReplacementCharactersWhereverTheInputIsCut) {
  const std::string R = "\xEF\xBF\xBD";
  // One literal below is split after \xFF because a hex escape takes in every hex digit that
  // follows, and "b" is one.
  struct TCase {
    std::string Charset;
    std::string Bytes;
    std::string Text;
  } Cases[] = {
      {"UTF-8", "plain", "plain"},
      {"UTF-8", "K\xC3\xB6nig \xE2\x82\xAC \xF0\x9F\x98\x80",
       "K\xC3\xB6nig \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"UTF-8",
       "a\xFF"
       "b",
       "a" + R + "b"},
      {"UTF-8", "a\xC3(", "a" + R + "("},
      // Overlong form and surrogate: each maximal bad part is one U+FFFD.
      {"UTF-8", "\xC0\xAF", R + R},
      {"UTF-8", "\xED\xA0\x80x", R + R + R + "x"},
      {"UTF-8", "\xE2\x82x", R + "x"},
      {"UTF-8", "end\xE2\x82", "end" + R},
      {"utf8", "\xF4\x90\x80\x80", R + R + R + R},
      {"ISO-8859-1", "caf\xE9 \xA9", "caf\xC3\xA9 \xC2\xA9"},
      {"ISO-8859-1", "\xFF", "\xC3\xBF"},
  };
  for (const TCase &Case : Cases) {
    EXPECT_EQ(Decoded(Case.Charset, {Case.Bytes}), Case.Text) << Case.Bytes;
    // Each inner position is tried, so a sequence such as E2 82 AC is also split after its first
    // and second byte, and the decoder has to carry the start over to the next call.
    for (size_t Cut = 1; Cut < Case.Bytes.size(); ++Cut)
      EXPECT_EQ(Decoded(Case.Charset, {Case.Bytes.substr(0, Cut), Case.Bytes.substr(Cut)}),
                Case.Text)
          << Case.Bytes << " cut at " << Cut;
  }
}

TEST(Codec, EncodesLocaleTextAndUtf16) {
  EXPECT_EQ(EncodeForLocale("caf\xC3\xA9", "UTF-8"), "caf\xC3\xA9");
  // The euro sign is not in Latin-1.
  EXPECT_EQ(EncodeForLocale("caf\xC3\xA9 \xE2\x82\xAC!", "ISO-8859-1"), "caf\xE9 ?!");
  // Low bytes come first, and U+1F600 takes two units, D83D and DE00. The length is given because
  // the literal holds zero bytes that would end it early.
  EXPECT_EQ(EncodeUtf16("a\xE2\x82\xAC\xF0\x9F\x98\x80"),
            std::string("a\0\xAC\x20\x3D\xD8\x00\xDE", 8));
}

TEST(Codec, Utf16SurrogatePairsJoinAndLoneSurrogatesBecomeReplacementCharacters) {
  struct TCase {
    // A high unit must come directly before a low one to form a pair. In the wrong order, DE00
    // then D83D, each becomes its own U+FFFD.
    std::vector<uint16_t> Units;
    std::string Text;
  } Cases[] = {
      {{'a', 0x20AC}, "a\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD83D, 'x'}, "\xEF\xBF\xBDx"},
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const TCase &Case : Cases) {
    std::vector<uint8_t> Bytes;
    for (uint16_t Unit : Case.Units) {
      Bytes.push_back(static_cast<uint8_t>(Unit & 0xFF));
      Bytes.push_back(static_cast<uint8_t>(Unit >> 8));
    }
    // The second argument counts 16-bit units, not bytes.
    EXPECT_EQ(DecodeUtf16(Bytes.data(), Case.Units.size()), Case.Text);
  }
}

} // namespace
} // namespace rw
