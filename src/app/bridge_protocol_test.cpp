// Reading the page's dialog requests and writing the shell's replies.
#include "app/bridge_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace wexlo::app {
namespace {

using nlohmann::json;

// Checks the protocol functions as text in and text out, with no window or webview. Replies are
// compared byte for byte where their written form matters, and otherwise go through `parsed`,
// which looks only at the value the page would read. The request tests feed message text to the
// two decoders and look at the fields filled in or at the refusal.
json parsed(const std::string& reply) {
  // With exceptions turned off, text that is not JSON comes back as a discarded value, and the
  // failed check prints the reply.
  json value = json::parse(reply, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << reply;
  return value;
}

TEST(CommandReply, PlacesTheResultTextAsItStands) {
  // Key order and the written form of numbers are part of a result; re-encoding would lose both.
  EXPECT_EQ(command_reply(std::string(R"({"z":1,"a":2.50,"m":[true,null]})")),
            R"({"ok":{"z":1,"a":2.50,"m":[true,null]}})");
  EXPECT_EQ(command_reply(std::string("null")), R"({"ok":null})");
  EXPECT_EQ(command_reply(std::string("\"Restore staged.\"")), R"({"ok":"Restore staged."})");
}

// An empty text placed as it stands would give {"ok":}, which is not JSON, so null takes its
// place.
TEST(CommandReply, AnEmptyResultIsNull) {
  EXPECT_EQ(command_reply(std::string()), R"({"ok":null})");
}

TEST(CommandReply, ErrorSentencesSurviveAnyCharacters) {
  struct Case {
    std::string sentence;
    std::string expected;  // what the page reads back
  };
  // The byte 0xff never occurs in UTF-8, so the page reads U+FFFD, written here as its bytes ef bf
  // bd. The length 12 in the last case carries the text past its NUL; without it the string would
  // end after four characters.
  const Case cases[] = {
      {"Enter a 10-digit mobile number.", "Enter a 10-digit mobile number."},
      {"Name \"Asha\" is taken\\ here\nnext line\ttab", "Name \"Asha\" is taken\\ here\nnext line\ttab"},
      {"ग्राहक सापडला नाही.", "ग्राहक सापडला नाही."},
      {std::string("bad \xff byte"), "bad \xef\xbf\xbd byte"},  // replaced, never a broken reply
      {std::string("nul \0 inside", 12), std::string("nul \0 inside", 12)},
  };
  for (const Case& c : cases) {
    json reply = parsed(command_reply(fail(c.sentence)));
    ASSERT_TRUE(reply.contains("error")) << c.sentence;
    EXPECT_FALSE(reply.contains("ok"));
    EXPECT_EQ(reply["error"].get<std::string>(), c.expected);
  }
}

TEST(DialogReplies, ChoiceOrNull) {
  EXPECT_EQ(parsed(choice_reply(std::string("/home/shop/backups/laundry \"old\".db"))),
            json::parse(R"({"ok":"/home/shop/backups/laundry \"old\".db"})"));
  EXPECT_EQ(choice_reply(std::nullopt), R"({"ok":null})");
  EXPECT_EQ(parsed(choices_reply(std::vector<std::string>{"/a.db", "/b.db"})),
            json::parse(R"({"ok":["/a.db","/b.db"]})"));
  EXPECT_EQ(choices_reply(std::nullopt), R"({"ok":null})");
}

// These sentences repeat the name they are given, so a quote, a backslash or a line break in it
// must come back from the reply unchanged.
TEST(DialogReplies, OwnSentencesAreValidReplies) {
  for (const std::string& sentence :
       {unknown_command_sentence("counter_\"odd\"\n"), unknown_request_sentence("dialog.\\save"),
        arguments_not_object_sentence("counter_login")}) {
    json reply = parsed(error_reply(sentence));
    EXPECT_EQ(reply["error"].get<std::string>(), sentence);
  }
  EXPECT_EQ(unknown_command_sentence("Counter_login"), "Unknown command \"Counter_login\".");
}

TEST(OpenDialogRequest, ReadsTheRestoreRequest) {
  auto request = decode_open_dialog_request(
      R"({"type":"dialog.open","title":"Choose a Wexlo backup","multiple":false,"directory":false,)"
      R"("filters":[{"name":"SQLite database","extensions":["db"]}]})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "Choose a Wexlo backup");
  EXPECT_FALSE(request->multiple);
  EXPECT_FALSE(request->directory);
  ASSERT_EQ(request->filters.size(), 1u);
  EXPECT_EQ(request->filters[0].name, "SQLite database");
  EXPECT_EQ(request->filters[0].extensions, std::vector<std::string>{"db"});
}

// A null "filters" counts as left out, and a missing title reads as empty text, not as a refusal.
TEST(OpenDialogRequest, OptionalMembersMayBeLeftOut) {
  auto request = decode_open_dialog_request(R"({"type":"dialog.open","directory":true,"filters":null})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "");
  EXPECT_TRUE(request->directory);
  EXPECT_TRUE(request->filters.empty());
}

TEST(OpenDialogRequest, RefusesMalformedRequests) {
  // The cases run from texts that are no object, through members of the wrong kind and a filter
  // without a name, to extensions that hold a glob mark, a space or nothing.
  const char* cases[] = {
      "[]",
      "not json",
      R"({"title":5})",
      R"({"multiple":"yes"})",
      R"({"filters":{"name":"x"}})",
      R"({"filters":["db"]})",
      R"({"filters":[{"extensions":["db"]}]})",
      R"({"filters":[{"name":"x","extensions":"db"}]})",
      R"({"filters":[{"name":"x","extensions":[3]}]})",
      // An extension becomes part of a glob: nothing that could widen it is accepted.
      R"({"filters":[{"name":"x","extensions":["*"]}]})",
      R"({"filters":[{"name":"x","extensions":["d?"]}]})",
      R"({"filters":[{"name":"x","extensions":["[db]"]}]})",
      R"({"filters":[{"name":"x","extensions":[""]}]})",
      R"({"filters":[{"name":"x","extensions":["d b"]}]})",
  };
  for (const char* text : cases) {
    auto request = decode_open_dialog_request(text);
    EXPECT_FALSE(request) << text;
    if (!request) {
      EXPECT_FALSE(request.error().empty());
    }
  }
}

// A letter becomes a pair with the lower case first, whichever case came in, so "db" and "DB" give
// the same glob. Digits and dots have no case and stay as they are: "mp3" ends in a plain 3.
TEST(ExtensionPattern, MatchesEitherCase) {
  EXPECT_EQ(extension_pattern("db"), "*.[dD][bB]");
  EXPECT_EQ(extension_pattern("DB"), "*.[dD][bB]");
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
}

TEST(MessageDialogRequest, ReadsTheRestoreWarning) {
  auto request = decode_message_dialog_request(
      R"({"type":"dialog.message","title":"Restore backup","message":"This backup will replace the current data.",)"
      R"("kind":"warning","buttons":["Stage restore","Cancel"]})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "Restore backup");
  EXPECT_EQ(request->message, "This backup will replace the current data.");
  EXPECT_EQ(request->kind, MessageKind::kWarning);
  // Order is part of the result: show_message_dialog numbers the buttons by position and takes the
  // last one of a warning as the way out.
  EXPECT_EQ(request->buttons, (std::vector<std::string>{"Stage restore", "Cancel"}));
}

// None of these messages has a "type" member and the decoder still reads them; a missing "kind"
// means information.
TEST(MessageDialogRequest, Kinds) {
  struct Case {
    const char* text;
    MessageKind kind;
  };
  const Case cases[] = {
      {R"({"message":"m"})", MessageKind::kInfo},
      {R"({"message":"m","kind":"info"})", MessageKind::kInfo},
      {R"({"message":"m","kind":"warning"})", MessageKind::kWarning},
      {R"({"message":"m","kind":"error"})", MessageKind::kError},
  };
  for (const Case& c : cases) {
    auto request = decode_message_dialog_request(c.text);
    ASSERT_TRUE(request) << c.text;
    EXPECT_EQ(request->kind, c.kind) << c.text;
  }
  // The kind is matched with its case: "Warning" is refused and does not fall back to information.
  EXPECT_FALSE(decode_message_dialog_request(R"({"message":"m","kind":"Warning"})"));
}

// An empty list becomes one "OK" button; show_message_dialog adds none of its own, so the dialog
// would otherwise have nothing to press.
TEST(MessageDialogRequest, WithoutButtonsOffersOk) {
  auto request = decode_message_dialog_request(R"({"message":"Saved.","buttons":[]})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->buttons, std::vector<std::string>{"OK"});
}

TEST(MessageDialogRequest, RefusesMalformedRequests) {
  // A null "message" is refused like a missing one, unlike the null "filters" of an open request.
  const char* cases[] = {
      R"({"title":"t"})",                        // no message
      R"({"message":null})",                     // no message
      R"({"message":7})",                        //
      R"({"message":"m","buttons":"Cancel"})",   //
      R"({"message":"m","buttons":["OK",1]})",   //
      R"({"message":"m","buttons":["OK",""]})",  // a button without a label cannot be told apart
      R"("message")",
  };
  for (const char* text : cases) EXPECT_FALSE(decode_message_dialog_request(text)) << text;
}

}  // namespace
}  // namespace wexlo::app
