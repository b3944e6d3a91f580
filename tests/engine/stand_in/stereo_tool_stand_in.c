/* A stand-in for the Stereo Tool library, built by the tests: it exports the functions the host
   resolves, multiplies the audio by a known gain and counts the presets it was asked to load. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  float gain;
} Processor;

static int presetLoads = 0;
static int lastPresetType = 0;
static int lastBuiltInPreset = -1;

void* stereoTool_Create(const char* key) {
  (void)key;
  Processor* p = (Processor*)malloc(sizeof(Processor));
  p->gain = 0.5f;
  return p;
}

void stereoTool_Delete(void* processor) { free(processor); }

void stereoTool_Process(void* processor, float* samples, int32_t samplesPerChannel, int32_t channels,
                        int32_t sampleRate) {
  (void)sampleRate;
  const float gain = ((Processor*)processor)->gain;
  for (int32_t i = 0; i < samplesPerChannel * channels; ++i) samples[i] *= gain;
}

/* A preset file holds the gain as text. */
bool stereoTool_LoadPreset(void* processor, const char* path, int32_t type) {
  FILE* f = fopen(path, "r");
  float gain = 0;
  if (!f) return false;
  const int read = fscanf(f, "%f", &gain);
  fclose(f);
  if (read != 1) return false;
  ((Processor*)processor)->gain = gain;
  ++presetLoads;
  lastPresetType = type;
  return true;
}

/* Built-in preset n sets the gain to n / 10; there are three. */
bool stereoTool_SetBuiltInPreset(void* processor, int32_t number) {
  if (number < 0 || number > 2) return false;
  ((Processor*)processor)->gain = (float)number / 10.0f;
  ++presetLoads;
  lastBuiltInPreset = number;
  return true;
}

bool stereoTool_GetBuiltInPresetName(void* processor, int32_t index, int32_t* indent, uint8_t* flag, char* name) {
  (void)processor;
  static const char* names[] = {"Silence", "Tenth", "Fifth"};
  if (index < 0 || index > 2) return false;
  *indent = index == 0 ? 0 : 1;
  *flag = 0;
  strcpy(name, names[index]);
  return true;
}

#ifndef STAND_IN_WITHOUT_EDITOR
/* The editor: it remembers the processor, the window and the size it was given. */
typedef struct {
  void* processor;
} Editor;

static int editorsMade = 0;
static int editorsDeleted = 0;
static unsigned long lastWindow = 0;
static int lastWidth = 0;
static int lastHeight = 0;

void* stereoTool_GUI_Create(void* processor) {
  Editor* e = (Editor*)malloc(sizeof(Editor));
  e->processor = processor;
  ++editorsMade;
  return e;
}

void stereoTool_GUI_Show(void* editor, uintptr_t window) {
  (void)editor;
  lastWindow = (unsigned long)window;
}

void stereoTool_GUI_SetSize(void* editor, int32_t width, int32_t height) {
  (void)editor;
  lastWidth = width;
  lastHeight = height;
}

void stereoTool_GUI_Delete(void* editor) {
  free(editor);
  ++editorsDeleted;
}

int standIn_EditorsMade(void) { return editorsMade; }
int standIn_EditorsDeleted(void) { return editorsDeleted; }
unsigned long standIn_LastEditorWindow(void) { return lastWindow; }
int standIn_LastEditorWidth(void) { return lastWidth; }
int standIn_LastEditorHeight(void) { return lastHeight; }
#endif

/* For the tests. */
int standIn_PresetLoads(void) { return presetLoads; }
int standIn_LastPresetType(void) { return lastPresetType; }
int standIn_LastBuiltInPreset(void) { return lastBuiltInPreset; }
