/*
 * Writes a small delivery into the fixture for tests that need one with nothing to complain about.
 * The document names repeat the course names of the manifest, so the two have to change together.
 */
#include "tests/clean_delivery.h"

#include <cstdint>
#include <vector>

#include "tools/avi_writer.h"

const std::string kCleanManifest =
    "Media,Lessons\r\n1.0\r\n"
    "Intro\r\nVM-1\r\n001\r\n"
    "Safety First\r\nVM-2\r\n007\r\n";

std::string SmallClip() {
  AviClip clip;
  clip.width = 4;
  clip.height = 2;
  clip.palette[1] = 0x0000FF;
  // Each frame has 4 x 2 = 8 bytes, one palette index per pixel.
  clip.frames = {std::vector<std::uint8_t>(8, 0), std::vector<std::uint8_t>(8, 1)};
  return EncodeAvi(clip);
}

void WriteCleanDelivery(const InstallFixture& f) {
  f.Manifest(kCleanManifest);
  f.Delivery("filecopy.avi", SmallClip());
  f.Delivery("Media/cover.bmp", "cover");
  f.Delivery("Lessons/unit1/lesson1.txt", "lesson 1");
  f.Delivery("Lessons/readme.txt", "readme");
  for (const std::string course : {"Intro", "Safety First"}) {
    f.Delivery("About " + course + ".txt", "about " + course);
    f.Delivery("Trademark " + course + "_1.txm", "tm1 " + course);
    f.Delivery("Glossary " + course + ".txt", "glossary " + course);
  }
  f.Delivery("Trademark Intro_2.txm", "tm2");
}
