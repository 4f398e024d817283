/* register header for tests */
#define MB_VER 330
  early_reg, //100
enum {
  znum, //298
  vnum_, //299
  kk01,//300
  tip, //319
  nmax_,  //321
  reg, //326
  usil, //328
  soft_conf_read, //359
  kr3, // 360
a,//4
,x //401
  nocomment, 402
  zero_reg, //65536
	nk0,	//329
  big_reg, //430
};
