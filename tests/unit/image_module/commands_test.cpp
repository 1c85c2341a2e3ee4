// The image commands as a page calls them over the bridge, the images' ownership by the calling
// page, the cap on the pixels held, and the image argument other commands read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/limits.hpp"
#include "modules/image.hpp"
#include "modules/image_resource.hpp"
#include "unit/bridge/bridge_fixture.hpp"
#include "unit/image_module/image_bytes.hpp"

namespace selvaro::modules::testing {
namespace {

using bridge::Json;
using bridge::ResourceId;
using bridge::testing::bodyText;
using bridge::testing::FakeWebView;
using bridge::testing::header;
using bridge::testing::kLocalOrigin;

// Drives the image commands the way pages do: a request goes in through the bridge, work runs on
// the task pool, and one answer comes back. Two web views with their own sessions share one
// bridge, which lets the tests show that image ids belong to one page while the cap on held pixels
// spans both. The helpers build on each other: run and runRaw make a request, deliver carries it
// to its answer, and idOf and sizeOf read that answer. The limits are small so that two decoded
// icons fill the cap exactly.
class ImageCommandsTest : public bridge::testing::BridgeFixture {
 protected:
  ImageCommandsTest() {
    EXPECT_TRUE(bridge->registerModule(imageModule(limits)));
    // The second view has the same local origin and sits in the same window as the first, so a
    // refusal between them can only come from the images' ownership.
    secondView = std::make_shared<FakeWebView>("second", main, std::string(kLocalOrigin) + "/");
    second = bridge->openSession({shell::Label{"main"}, shell::Label{"second"}}, {});
    second->attach(secondView);
  }
  ~ImageCommandsTest() override {
    // The path stays empty unless a test wrote a scratch file, and then there is nothing to
    // remove.
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
  }

  // Sends the call from a web view's page and runs it to its one answer, tasks included.
  shell::ProtocolResponse deliver(shell::ProtocolRequest r, std::string_view webview) {
    auto responder = std::make_shared<bridge::testing::RecordingResponder>();
    bridge->handleProtocolRequest(shell::Label{std::string(webview)}, std::move(r), responder);
    // A large body is read on the bridge's reader thread first, so the answer is waited for.
    EXPECT_TRUE(main.runUntil([&] {
      tasks.runOnWorker();
      return responder->count() > 0;
    }));
    // The wait ends at the first answer. Draining once more lets a wrongly sent second one arrive,
    // so that the count below can catch it.
    main.drain();
    EXPECT_EQ(responder->count(), 1u);
    // EXPECT does not stop the test, and front() on an empty vector is undefined, so a missing
    // answer becomes an empty response.
    if (responder->responses.empty()) return {};
    return responder->responses.front();
  }
  shell::ProtocolResponse run(std::string_view command, const Json& body,
                              std::string_view webview = "main") {
    return deliver(request("plugin:image|" + std::string(command), body.dump()), webview);
  }
  shell::ProtocolResponse runRaw(std::string_view command, const Bytes& body) {
    auto r = request("plugin:image|" + std::string(command));
    // This content type marks the body as raw bytes; run sends JSON text instead.
    r.headers.set("Content-Type", "application/octet-stream");
    r.body.assign(body.begin(), body.end());
    return deliver(std::move(r), "main");
  }
  // The resource id a creating command answered, or 0 after a failure.
  ResourceId idOf(const shell::ProtocolResponse& response) {
    EXPECT_EQ(header(response, "Bridge-Response"), "ok") << bodyText(response);
    // An error's text is not a number, so it must not reach the parse below. The tests treat 0 as
    // no image.
    if (header(response, "Bridge-Response") != "ok") return 0;
    return Json::parse(bodyText(response)).get<ResourceId>();
  }
  std::string sizeOf(ResourceId rid, std::string_view webview = "main") {
    const auto answer = run("size", {{"rid", rid}}, webview);
    // A failure returns the error text in place of the size, so one string comparison covers both
    // outcomes.
    if (header(answer, "Bridge-Response") != "ok") return errorOf(answer);
    return bodyText(answer);
  }

  std::filesystem::path scratchFile(const std::string& name, const Bytes& content) {
    // The folder is made on first use and carries the process id, so test processes running side
    // by side do not share or delete each other's files.
    if (scratch.empty()) {
      scratch = std::filesystem::temp_directory_path() /
                ("selvaro-image-test-" + std::to_string(::getpid()));
      std::filesystem::create_directories(scratch);
    }
    const auto path = scratch / name;
    // The stream is a temporary: it is closed, and so flushed, at the end of this statement,
    // before a command opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    return path;
  }

  // 2 x 256 x 256 x 4 = 524288 bytes held, exactly two decoded 256x256 icons. Encoded input is
  // capped separately at 65536 bytes.
  ImageLimits limits{.maxEncodedBytes = 65536, .maxHeldBytes = 2 * 256 * 256 * 4};
  std::shared_ptr<FakeWebView> secondView;
  std::shared_ptr<bridge::Session> second;
  std::filesystem::path scratch;
};

TEST_F(ImageCommandsTest, NewImageAnswersItsSizeAndPixels) {
  // Two pixels of four bytes, as a 2x1 image needs. The second has blue 255 at alpha 128, so the
  // comparison below also shows that colour is not multiplied by alpha, which would turn the blue
  // into 128.
  const Bytes rgba = {255, 0, 0, 255, 0, 0, 255, 128};
  const ResourceId rid = idOf(run("new", {{"rgba", rgba}, {"width", 2}, {"height", 1}}));
  EXPECT_EQ(sizeOf(rid), R"({"width":2,"height":1})");

  const auto pixels = run("rgba", {{"rid", rid}});
  EXPECT_EQ(header(pixels, "Bridge-Response"), "ok");
  EXPECT_EQ(header(pixels, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(pixels.body, rgba);
}

TEST_F(ImageCommandsTest, CreatingCommandsDecodeOnTheTaskPool) {
  const Bytes ico = readFile(sourcePath("src/resources/icons/selvaro.ico"));
  const std::vector<shell::ProtocolRequest> requests = {
      request("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})"),
      request("plugin:image|from_bytes", Json{{"bytes", ico}}.dump()),
      request("plugin:image|from_path",
              Json{{"path", sourcePath("src/resources/icons/selvaro.ico")}}.dump()),
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.uri);
    // Sent by hand because deliver runs the pool itself and would hide where the work is done.
    auto responder = std::make_shared<bridge::testing::RecordingResponder>();
    bridge->handleProtocolRequest(shell::Label{"main"}, r, responder);
    main.drain();
    // With the main loop drained there is still no answer and exactly one task waits, so the
    // decoding was not done on the main thread.
    EXPECT_EQ(responder->count(), 0u);
    EXPECT_EQ(tasks.pending(), 1u);
    tasks.runOnWorker();
    // The answer travels back through the main loop, so it is only counted after this second
    // drain.
    main.drain();
    EXPECT_EQ(responder->count(), 1u);
  }
}

TEST_F(ImageCommandsTest, NewRefusesPixelsThatDoNotMakeTheImage) {
  struct Case {
    Json body;
    std::string error;
  };
  // The cases also fix which fault is reported first. Sizes come before the byte count: a width of
  // 100000 with no pixels is called too large, not short of bytes. Item values come before it too:
  // {1, 256} is also too short for 1x1, yet item 1 is named. Values outside 0 to 255 and fractions
  // are refused, not wrapped or rounded.
  const std::vector<Case> cases = {
      {{{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}},
       "rgba holds 3 bytes; a 2x1 pixels image needs 8 (width x height x 4)"},
      {{{"rgba", Json::array()}, {"width", 0}, {"height", 1}},
       "the image is 0x1 pixels; width and height must be at least 1"},
      {{{"rgba", Json::array()}, {"width", 100000}, {"height", 1}},
       "the image is 100000x1 pixels; at most 16384 pixels a side are accepted"},
      {{{"rgba", {1, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected an array of byte values (0 to 255), "
       "item 1 is 256"},
      {{{"rgba", {1, -1}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected an array of byte values (0 to 255), "
       "item 1 is -1"},
      {{{"rgba", {0.5}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected an array of byte values (0 to 255), "
       "item 0 is 0.5"},
      {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected an array of byte values (0 to 255), got "
       "string"},
      {{{"rgba", {1, 2, 3, 4}}, {"height", 1}}, "command new missing required key width"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid value: -1, expected an integer from 0 to "
       "4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(errorOf(run("new", c.body)), c.error);
  }
  EXPECT_EQ(session->resources().size(), 0u) << "a refused call keeps nothing";
}

TEST_F(ImageCommandsTest, FromBytesTakesAnArrayOrTheRawBody) {
  const Bytes ico = readFile(sourcePath("src/resources/icons/selvaro.ico"));
  const Bytes png = readFile(sourcePath("packaging/icons/32x32.png"));
  EXPECT_EQ(sizeOf(idOf(run("from_bytes", {{"bytes", png}}))), R"({"width":32,"height":32})");
  // The raw body is the file itself, with no key around it.
  EXPECT_EQ(sizeOf(idOf(runRaw("from_bytes", ico))), R"({"width":256,"height":256})");
  // The whole payload as an array of numbers: a bare Uint8Array over the host channel.
  EXPECT_EQ(sizeOf(idOf(run("from_bytes", Json(png)))), R"({"width":32,"height":32})");
  // In a bare array the items are the bytes, yet the error still names the key `bytes`.
  EXPECT_EQ(errorOf(run("from_bytes", Json::array({137, 300}))),
            "invalid args `bytes` for command `from_bytes`: expected an array of byte values (0 "
            "to 255), item 1 is 300");

  EXPECT_EQ(errorOf(run("from_bytes", {{"bytes", {0, 1, 2}}})),
            "unknown image format; expected PNG or ICO");
  // A known but unsupported format is named, unlike the three bytes above that match nothing.
  EXPECT_EQ(errorOf(runRaw("from_bytes", {0xFF, 0xD8, 0xFF, 0xE0})),
            "unsupported image format JPEG; expected PNG or ICO");
  // One byte over the cap. The zeros are no image either, so this message shows that the size is
  // checked before the format.
  EXPECT_EQ(errorOf(runRaw("from_bytes", Bytes(65537, 0))),
            "the image data is 65537 bytes; at most 65536 are accepted");
  EXPECT_EQ(errorOf(run("from_bytes", Json::object())),
            "command from_bytes missing required key bytes");
  // Text is not decoded as base64; only an array or the raw body will do.
  EXPECT_EQ(errorOf(run("from_bytes", {{"bytes", "iVBORw0KGgo="}})),
            "invalid args `bytes` for command `from_bytes`: expected an array of byte values (0 "
            "to 255), got string");
}

TEST_F(ImageCommandsTest, FromPathReadsRegularImageFilesByAbsolutePath) {
  const auto icon = sourcePath("src/resources/icons/selvaro.ico").string();
  EXPECT_EQ(sizeOf(idOf(run("from_path", {{"path", icon}}))), R"({"width":256,"height":256})");
  const auto png = sourcePath("packaging/icons/32x32.png").string();
  EXPECT_EQ(sizeOf(idOf(run("from_path", {{"path", png}}))), R"({"width":32,"height":32})");

  // The name ends in .png but the content decides, so this is refused as an unknown format.
  const auto text = scratchFile("notes.png", {'n', 'o', 't', 'e', 's'}).string();
  const auto big = scratchFile("big.ico", Bytes(65537, 0)).string();
  const auto folder = sourcePath("src/resources/icons").string();
  // Built after the scratchFile calls on purpose: before them scratch is empty, and the path would
  // be relative and fail for another reason.
  const auto missing = (scratch / "missing.png").string();
  struct Case {
    std::string path;
    std::string error;
  };
  // The NUL case passes the length 12 explicitly, because a string built from the bare literal
  // would end at "/tmp/a" and hold no NUL. The folder exists and is absolute, so it reaches the
  // check for a regular file.
  const std::vector<Case> cases = {
      {"src/resources/icons/selvaro.ico", "path must be absolute: src/resources/icons/selvaro.ico"},
      {"", "path must be absolute: "},
      {std::string("/tmp/a\0b.png", 12), "path must not contain a NUL character"},
      {text, "cannot decode " + text + ": unknown image format; expected PNG or ICO"},
      {big, "cannot read " + big + ": the file is larger than 65536 bytes"},
      {folder, "cannot read " + folder + ": not a regular file"},
      {missing, "cannot read " + missing + ": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorOf(run("from_path", {{"path", c.path}})), c.error);
  }
}

TEST_F(ImageCommandsTest, APageReachesOnlyImagesItMade) {
  const ResourceId mine = idOf(run("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  const ResourceId theirs =
      idOf(run("new", {{"rgba", {5, 6, 7, 8}}, {"width", 1}, {"height", 1}}, "second"));
  // Another page's image gets the same message as an id that does not exist, so the answer does
  // not reveal that the image is there.
  const std::string notMine = "no image with resource id " + std::to_string(theirs);
  const std::string notTheirs = "no image with resource id " + std::to_string(mine);

  EXPECT_EQ(sizeOf(mine), R"({"width":1,"height":1})");
  EXPECT_EQ(sizeOf(theirs, "second"), R"({"width":1,"height":1})");
  // This relies on ids differing between the two sessions: if both pages had the same number, the
  // lookup would find the caller's own image.
  EXPECT_EQ(sizeOf(theirs), notMine);
  EXPECT_EQ(errorOf(run("rgba", {{"rid", theirs}})), notMine);
  EXPECT_EQ(errorOf(run("rgba", {{"rid", mine}}, "second")), notTheirs);
  EXPECT_EQ(run("rgba", {{"rid", theirs}}, "second").body, (Bytes{5, 6, 7, 8}));

  // A resource of another kind under a known id is not an image either.
  struct Menu final : bridge::PageResource {};
  const ResourceId menu = session->resources().add(std::make_shared<Menu>()).value();
  EXPECT_EQ(sizeOf(menu), "no image with resource id " + std::to_string(menu));

  ASSERT_TRUE(session->resources().close(mine));
  // The expected text is reused because it names the same id; a closed image reads just like one
  // that belongs to another page.
  EXPECT_EQ(sizeOf(mine), notTheirs);
  // An id sent as text is refused, not converted.
  EXPECT_EQ(errorOf(run("rgba", {{"rid", "1"}})),
            "invalid args `rid` for command `rgba`: [json.exception.type_error.302] type must be "
            "number, but is string");
}

TEST_F(ImageCommandsTest, PixelsHeldByThePagesAreCappedUntilImagesGo) {
  // Each decode of the committed icon holds 256x256 pixels: 262144 bytes of the 524288 allowed.
  const Bytes ico = readFile(sourcePath("src/resources/icons/selvaro.ico"));
  const ResourceId first = idOf(runRaw("from_bytes", ico));
  // The id is dropped here, but the image stays held by the session and fills the cap. Reaching
  // 524288 exactly is allowed; only going past it is refused.
  idOf(runRaw("from_bytes", ico));
  const std::string full =
      "the pages already hold 524288 bytes of images; another 262144 would pass the limit of "
      "524288 (close images with plugin:resources|close)";
  EXPECT_EQ(errorOf(runRaw("from_bytes", ico)), full);
  EXPECT_EQ(errorOf(run("from_bytes", {{"bytes", ico}}, "second")), full)
      << "one cap for every page";
  // With the cap full, even a single pixel of 4 bytes is too much.
  EXPECT_EQ(errorOf(run("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})),
            "the pages already hold 524288 bytes of images; another 4 would pass the limit of "
            "524288 (close images with plugin:resources|close)");

  // Closing one image frees 262144 bytes. The second page takes them, so the first page meets the
  // full cap again although it now holds only one icon.
  ASSERT_TRUE(session->resources().close(first));
  const ResourceId theirs = idOf(run("from_bytes", {{"bytes", ico}}, "second"));
  EXPECT_NE(theirs, 0u);
  EXPECT_EQ(errorOf(runRaw("from_bytes", ico)), full);

  // A page that goes gives back what it held.
  bridge->endSession(shell::Label{"second"});
  EXPECT_NE(idOf(runRaw("from_bytes", ico)), 0u);
}

TEST_F(ImageCommandsTest, AnImageThePageCannotHoldIsRefusedAndGivesBackItsPixels) {
  const Bytes ico = readFile(sourcePath("src/resources/icons/selvaro.ico"));
  std::vector<ResourceId> fillers;
  // Plain resources use up the page's table without holding any pixels, so the refusals below come
  // from the count of resources and not from the cap.
  while (session->resources().size() < bridge::limits::kResources) {
    fillers.push_back(session->resources().add(std::make_shared<bridge::PageResource>()).value());
  }
  // Three refusals of 262144 bytes each: had any kept its share, the third would meet the cap.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errorOf(runRaw("from_bytes", ico)),
              "too many resources held by this web view (limit 10000)");
  }
  EXPECT_EQ(session->resources().size(), bridge::limits::kResources);
  // Together these two icons need the whole 524288 bytes, so they only fit if the three refused
  // images gave back all of theirs.
  idOf(run("from_bytes", {{"bytes", ico}}, "second"));
  idOf(run("from_bytes", {{"bytes", ico}}, "second"));

  // Both limits have to be cleared before the last try: ending the second session frees the
  // pixels, and closing one filler frees a place in the first page's table.
  bridge->endSession(shell::Label{"second"});
  ASSERT_TRUE(session->resources().close(fillers.front()));
  EXPECT_NE(idOf(runRaw("from_bytes", ico)), 0u);
}

TEST_F(ImageCommandsTest, ImageArgumentTakesAnIdOfTheCallersPixelsOrFileBytes) {
  const ResourceId mine = idOf(run("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  const ResourceId theirs =
      idOf(run("new", {{"rgba", {5, 6, 7, 8}}, {"width", 1}, {"height", 1}}, "second"));
  // An RGB file has no alpha; the third case expects it filled in as 255.
  const Bytes png = encodePng({2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}});

  struct Case {
    Json value;
    std::string expected;  // "WxH: first pixel bytes" or the error
  };
  // The JSON type picks the reading: a number is a resource id, an object holds pixels, an array
  // holds the bytes of an image file. So {1, 2, 3} fails as an unknown format and not as too few
  // pixels. A string is refused with a hint to load the file first.
  const std::vector<Case> cases = {
      {mine, "1x1: 1 2 3 4"},
      {{{"rgba", {9, 8, 7, 6}}, {"width", 1}, {"height", 1}}, "1x1: 9 8 7 6"},
      {png, "2x1: 1 2 3 255"},
      {theirs, "no image with resource id " + std::to_string(theirs)},
      {-1, "invalid image resource id -1"},
      {1.5, "invalid image resource id 1.5"},
      {"/usr/share/icons/x.png",
       "an image path is not accepted here; load the file with plugin:image|from_path and pass "
       "its resource id"},
      {true,
       "expected an image: a resource id, an {rgba, width, height} object or the bytes of a PNG "
       "or ICO file; got boolean"},
      {{{"width", 1}, {"height", 1}}, "the image object has no rgba"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", "1"}, {"height", 1}},
       R"(width must be an integer from 0 to 4294967295, got "1")"},
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "rgba holds 3 bytes; a 1x1 pixels image needs 4 (width x height x 4)"},
      {{{"rgba", {1, 2, 3, 300}}, {"width", 1}, {"height", 1}},
       "rgba: expected an array of byte values (0 to 255), item 3 is 300"},
      {{1, 2, 3}, "unknown image format; expected PNG or ICO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // Called directly with the first page's session, which is why the second page's id is not
    // found, and why the errors lack the "invalid args" prefix that a command adds.
    const auto image = imageArgument(c.value, *session);
    if (!image) {
      EXPECT_EQ(image.error().message, c.expected);
      continue;
    }
    std::string got = std::to_string(image->width) + "x" + std::to_string(image->height) + ":";
    // Reading four bytes is within bounds, as each image accepted here has at least one pixel.
    for (int i = 0; i < 4; ++i) got += " " + std::to_string(image->rgba[i]);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ImageCommandsTest, ACommandReadsAnImageArgumentByKey) {
  // A module made only for this test, to show that a command outside the image module can take an
  // image.
  bridge::Module icons("icons");
  icons.sync(
      "set_icon",
      [](bridge::CommandContext&, bridge::Invocation& call, shell::Image icon) {
        call.resolve(Json{{"width", icon.width}, {"height", icon.height}});
      },
      bridge::Required<shell::Image>{"icon"});
  ASSERT_TRUE(bridge->registerModule(std::move(icons)));
  const auto set = [&](const Json& icon) {
    return deliver(request("plugin:icons|set_icon", Json{{"icon", icon}}.dump()), "main");
  };

  const ResourceId rid = idOf(run("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  EXPECT_EQ(bodyText(set(rid)), R"({"width":1,"height":1})");
  // The same error as from imageArgument, now with the argument and command named in front.
  EXPECT_EQ(errorOf(set(424242)),
            "invalid args `icon` for command `set_icon`: no image with resource id 424242");
}

}  // namespace
}  // namespace selvaro::modules::testing
