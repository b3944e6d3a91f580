ALTER TABLE playlist RENAME TO temp;
CREATE TABLE playlist (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  slot DATETIME,
  pos INT,
  item INT REFERENCES items,
  duration REAL DEFAULT NULL,
  xmldata TEXT DEFAULT NULL,
  timing VARCHAR DEFAULT NULL,
  fixtime TIME DEFAULT NULL,
  state VARCHAR DEFAULT NULL,
  uniqueid VARCHAR DEFAULT NULL,
  PRIMARY KEY (station, subplaylist, slot, pos)
);
INSERT INTO playlist (station, subplaylist, slot, pos, item, duration, xmldata, timing, fixtime)
  SELECT station, subplaylist, slot, pos, item, duration, xmldata, timing, fixtime FROM temp;
DROP TABLE temp;
CREATE INDEX playlist_stationitemslot ON playlist(station, item, slot);

CREATE TABLE playlist_info (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  slot TIMESTAMP NOT NULL,
  version INT,
  edit_user VARCHAR,
  edit_computer VARCHAR,
  edit_time TIMESTAMP,
  duration REAL,
  has_underrun INT NOT NULL DEFAULT 0,
  has_error INT NOT NULL DEFAULT 0,
  PRIMARY KEY (station, subplaylist, slot)
);

DROP TABLE artistgroups;

ALTER TABLE playlistlog ADD COLUMN playlist_uniqueid VARCHAR;
ALTER TABLE playlistlog ADD COLUMN listeners_start INT;
ALTER TABLE playlistlog ADD COLUMN listeners_stop INT;
