enum {
  znum, //298
  vnum_, //299
  tip, //319
  usil, //328
  soft_conf_read, //359
};
