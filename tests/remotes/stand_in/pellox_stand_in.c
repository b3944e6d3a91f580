/* Stands in for the Pellox protocol library in tests: the transports and the node are recorded
 * (standIn_CallLog, the node description and objects as handed over), the console setting an
 * object is played by standIn_SetActuator, which calls the node's callback from a thread of its
 * own. An Ethernet open without a device name fails with the library's text. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  uint8_t bytes[8];
} pellox_data;
typedef int (*TSetActuatorData)(void* handler, uint16_t object, pellox_data data);
typedef struct {
  void* user_data;
  TSetActuatorData cb_SetActuatorData;
  const uint8_t* node_info;
  const uint8_t* objects;
} THandler;
typedef struct TInterfaceEntry {
  struct TInterfaceEntry* next;
  const char* name;
  uint8_t address[6];
} TInterfaceEntry;

static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static char gLog[65536];
static int gInterface;
static THandler* gHandler;
static int gNoInterfaceList;

static void Record(const char* line) {
  pthread_mutex_lock(&gMutex);
  if (strlen(gLog) + strlen(line) + 2 < sizeof gLog) {
    strcat(gLog, line);
    strcat(gLog, "\n");
  }
  pthread_mutex_unlock(&gMutex);
}

void* pelloxTCPOpen(const char* ip, const char* port, void* a, void* b, char* error) {
  char line[256];
  (void)a;
  (void)b;
  (void)error;
  snprintf(line, sizeof line, "TCPOpen %s %s", ip, port);
  Record(line);
  return &gInterface;
}
void* pelloxUDPOpen(const char* ip, const char* port, void* a, char* error) {
  char line[256];
  (void)a;
  (void)error;
  snprintf(line, sizeof line, "UDPOpen %s %s", ip, port);
  Record(line);
  return &gInterface;
}
void* pelloxEthernetOpen(const char* device, char* error) {
  char line[256];
  snprintf(line, sizeof line, "EthernetOpen %s", device);
  Record(line);
  if (!device || !*device) {
    strcpy(error, "no such network device");
    return 0;
  }
  return &gInterface;
}
void* pelloxInit(void* nodeInfo, void* objects, void* interface, char* error) {
  THandler* handler;
  (void)error;
  if (interface != &gInterface) return 0;
  handler = calloc(1, sizeof *handler);
  handler->node_info = nodeInfo;
  handler->objects = objects;
  Record("Init");
  pthread_mutex_lock(&gMutex);
  gHandler = handler;
  pthread_mutex_unlock(&gMutex);
  return handler;
}
int pelloxStartInterface(void* interface, char* error) {
  (void)interface;
  (void)error;
  Record("StartInterface");
  return 0;
}
void pelloxFree(void* handler) {
  Record("Free");
  pthread_mutex_lock(&gMutex);
  if (gHandler == handler) gHandler = 0;
  pthread_mutex_unlock(&gMutex);
  free(handler);
}
TInterfaceEntry* pelloxEthernetIFList(char* error) {
  static const uint8_t first[6] = {0x00, 0x1b, 0x21, 0x0a, 0xbc, 0xde};
  static const uint8_t second[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  TInterfaceEntry* a;
  TInterfaceEntry* b;
  if (gNoInterfaceList) {
    strcpy(error, "packet capture is not available");
    return 0;
  }
  a = calloc(1, sizeof *a);
  b = calloc(1, sizeof *b);
  a->next = b;
  a->name = "eth0";
  memcpy(a->address, first, 6);
  b->name = "studio1";
  memcpy(b->address, second, 6);
  return a;
}
void pelloxEthernetIFFree(TInterfaceEntry* list) {
  while (list) {
    TInterfaceEntry* next = list->next;
    free(list);
    list = next;
  }
}

/* Test hooks. */
struct TSet {
  uint16_t object;
  uint32_t value;
};
static void* FireSet(void* arg) {
  struct TSet* set = arg;
  pellox_data data;
  memset(&data, 0, sizeof data);
  memcpy(data.bytes, &set->value, 4);
  pthread_mutex_lock(&gMutex);
  if (gHandler && gHandler->cb_SetActuatorData) gHandler->cb_SetActuatorData(gHandler, set->object, data);
  pthread_mutex_unlock(&gMutex);
  return 0;
}
/* The console sets `object` to `value`: the callback runs on a thread of the library's own. */
void standIn_SetActuator(int object, unsigned value) {
  struct TSet set = {(uint16_t)object, value};
  pthread_t thread;
  pthread_create(&thread, 0, FireSet, &set);
  pthread_join(thread, 0);
}
/* Copies the running node's description (128 bytes) and objects (64 x 108 bytes); 0 without a node. */
int standIn_Node(uint8_t* nodeInfo, uint8_t* objects) {
  int found;
  pthread_mutex_lock(&gMutex);
  found = gHandler != 0;
  if (found) {
    memcpy(nodeInfo, gHandler->node_info, 128);
    memcpy(objects, gHandler->objects, 64 * 108);
  }
  pthread_mutex_unlock(&gMutex);
  return found;
}
void standIn_SetNoInterfaceList(int none) { gNoInterfaceList = none; }
/* Copies the log into `buffer` (cut to `size`) and empties it. */
void standIn_TakeCallLog(char* buffer, int size) {
  pthread_mutex_lock(&gMutex);
  snprintf(buffer, (size_t)size, "%s", gLog);
  gLog[0] = 0;
  pthread_mutex_unlock(&gMutex);
}
